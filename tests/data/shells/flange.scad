// A pipe flange: a disc with a hub, a bore and six bolt holes.
$fn = 40;
difference() {
    union() {
        cylinder(d = 80, h = 8);
        cylinder(d = 40, h = 25);
    }
    translate([0, 0, -1]) cylinder(d = 28, h = 27);
    for (a = [0 : 60 : 300]) rotate([0, 0, a]) translate([30, 0, -1]) cylinder(d = 8, $fn = 16, h = 10);
}
