// An L-shaped bracket with four bolt holes and a stiffening rib.
$fn = 24;
difference() {
    union() {
        cube([60, 40, 5]);
        cube([60, 5, 35]);
        translate([27.5, 5, 5]) rotate([90, 0, 90]) linear_extrude(5) polygon([[0, 0], [25, 0], [0, 25]]);
    }
    for (x = [12, 48], y = [15, 30]) translate([x, y, -1]) cylinder(d = 6, h = 7);
    for (x = [12, 48]) translate([x, -1, 22]) rotate([-90, 0, 0]) cylinder(d = 6, h = 7);
}
