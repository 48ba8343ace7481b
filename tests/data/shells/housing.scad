// A hollow housing with a cable slot and rounded corners.
$fn = 16;
difference() {
    minkowski() {
        cube([50, 30, 20]);
        sphere(r = 3);
    }
    translate([2, 2, 2]) cube([46, 26, 30]);
    translate([-5, 12, 8]) cube([10, 6, 8]);
}
