"""Runs a Python program that judges with ezdxf, with ezdxf set up alike on
every machine:

    /usr/bin/python3 run_ezdxf.py -c CODE [ARG...]
    /usr/bin/python3 run_ezdxf.py SCRIPT [ARG...]

The tests reach it through vextest::runEzdxf. What ezdxf answers would
otherwise depend on what the machine holds:

- Matplotlib, where it can be imported, makes ezdxf measure texts with real
  fonts (bounding boxes, text widths); without it ezdxf measures with its
  own font without outlines. Matplotlib is hidden from ezdxf and its use
  turned off, so ezdxf answers as on a machine without it (and a broken
  Matplotlib cannot stop ezdxf from loading).
- ezdxf reads ezdxf.ini from the user's config folder, from the working
  folder and from $EZDXF_CONFIG_FILE (font cache folder, C extensions,
  proxy graphics, ...), and $EZDXF_* variables override them: none is read.
- Another ezdxf (a user's pip install, its C extensions) may be found first
  on the path: only Debian's python3-ezdxf judges.
- The interpreter: no user site folder, no compiled files left beside the
  scripts, UTF-8 text, a fixed hash seed (set orders), no -O or warning
  filters from the environment. These need a fresh interpreter, so the
  program starts itself again once with them where they are not set.
"""
import os
import sys

DEBIAN_PACKAGES = "/usr/lib/python3/dist-packages"

# The environment the interpreter starts in: these set, ...
PINNED = {
    "PYTHONNOUSERSITE": "1",
    "PYTHONDONTWRITEBYTECODE": "1",
    "PYTHONUTF8": "1",
    "PYTHONHASHSEED": "0",
}
# ... these and every EZDXF_* variable left out.
DROPPED = {"PYTHONOPTIMIZE", "PYTHONWARNINGS", "PYTHONIOENCODING", "PYTHONINSPECT", "PYTHONSTARTUP",
           "PYTHONDEVMODE", "PYTHONSAFEPATH", "PYTHONUSERBASE"}


def dropped(name):
    return name in DROPPED or name.startswith("EZDXF_")


def pinned_environment():
    env = {k: v for k, v in os.environ.items() if not dropped(k)}
    env.update(PINNED)
    return env


def start_pinned():
    """Starts this program again in the pinned environment, unless it runs
    in it already."""
    if all(os.environ.get(k) == v for k, v in PINNED.items()) and not any(dropped(k) for k in os.environ):
        return
    os.execve(sys.executable, [sys.executable, os.path.abspath(__file__)] + sys.argv[1:], pinned_environment())


def import_ezdxf():
    """Imports Debian's ezdxf without Matplotlib and without reading any
    configuration file."""
    sys.modules["matplotlib"] = None  # "import matplotlib" fails
    # ezdxf reads its configuration files when imported, from the folder
    # $XDG_CONFIG_HOME names and the working folder: both are this folder,
    # which holds none, while it is imported.
    here = os.path.dirname(os.path.abspath(__file__))
    folder, config_home = os.getcwd(), os.environ.get("XDG_CONFIG_HOME")
    os.environ["XDG_CONFIG_HOME"] = here
    os.chdir(here)
    try:
        import ezdxf
    except ImportError as e:
        sys.exit(f"run_ezdxf.py: ezdxf cannot be imported ({e}); scripts/install-deps installs python3-ezdxf")
    finally:
        os.chdir(folder)
        if config_home is None:
            del os.environ["XDG_CONFIG_HOME"]
        else:
            os.environ["XDG_CONFIG_HOME"] = config_home
    ezdxf.options.use_matplotlib = False
    found = os.path.dirname(os.path.abspath(ezdxf.__file__))
    if found != os.path.join(DEBIAN_PACKAGES, "ezdxf"):
        sys.exit(f"run_ezdxf.py: ezdxf is found at {found}; the tests judge with Debian's python3-ezdxf "
                 f"in {DEBIAN_PACKAGES} (scripts/install-deps installs it)")
    if ezdxf.options.loaded_config_files or ezdxf.options.use_matplotlib or ezdxf.options.use_c_ext:
        sys.exit("run_ezdxf.py: ezdxf is not set up as the tests need it")


def main():
    start_pinned()
    if len(sys.argv) < 2 or (sys.argv[1] == "-c" and len(sys.argv) < 3):
        sys.exit("usage: run_ezdxf.py (-c CODE | SCRIPT) [ARG...]")
    # sys.path[0] is this program's folder; the program run gets its own,
    # as the interpreter would give it.
    del sys.path[0]
    import_ezdxf()
    if sys.argv[1] == "-c":
        code = sys.argv[2]
        sys.argv = ["-c"] + sys.argv[3:]
        exec(compile(code, "<string>", "exec"), {"__name__": "__main__", "__builtins__": __builtins__})
    else:
        import runpy
        script = sys.argv[1]
        sys.argv = sys.argv[1:]
        sys.path.insert(0, os.path.dirname(os.path.abspath(script)))
        runpy.run_path(script, run_name="__main__")


if __name__ == "__main__":
    main()
