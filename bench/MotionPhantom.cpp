/*
 * Builds a synthetic head whose motion is known exactly, and measures how far an estimated motion
 * is from that truth. Positions are in mm from the grid's centre. RigidMap turns six parameters
 * into a rotation and translation; phantomVolume runs that map backwards from voxel positions to
 * points of the unmoved head, averages phantomIntensity there and adds noise. For the comparison,
 * brainPositions lists points of the unmoved brain and largestPositionError sends them through
 * both maps.
 */
#include "MotionPhantom.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

// A smooth step from 1 inside to 0 outside over about 1.5 mm at the surface of an ellipsoid.
double inside(const double p[3], const double centre[3], const double radii[3]) {
    double r2 = 0;
    for (int a = 0; a < 3; a++) {
        const double u = (p[a] - centre[a]) / radii[a];
        r2 += u * u;
    }
    const double meanRadius = (radii[0] + radii[1] + radii[2]) / 3.0;
    // The scaled radius is 1 on the surface; the mean radius turns the excess into mm, exactly for
    // a sphere and approximately for an ellipsoid.
    const double distance = (std::sqrt(r2) - 1.0) * meanRadius; // about mm outside the surface
    // Gives 0.5 on the surface, about 0.87 at 0.75 mm inside and 0.13 at 0.75 mm outside.
    return 1.0 / (1.0 + std::exp(distance / 0.4));
}

} // namespace

// The rotation is Rx Ry Rz, so a point is turned about z first, then y, then x. Angles come in
// degrees; another order of the products would give a different motion for the same parameters.
RigidMap::RigidMap(const float params[MotionParameterCount]) {
    const double degree = std::numbers::pi / 180.0;
    const double a = params[RotationX] * degree, b = params[RotationY] * degree, c = params[RotationZ] * degree;
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}};
    const double ry[3][3] = {{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}};
    const double rz[3][3] = {{std::cos(c), -std::sin(c), 0}, {std::sin(c), std::cos(c), 0}, {0, 0, 1}};
    double rxy[3][3] = {};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++)
                rxy[i][j] += rx[i][k] * ry[k][j];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            rotation[i][j] = 0;
            for (int k = 0; k < 3; k++)
                rotation[i][j] += rxy[i][k] * rz[k][j];
        }
    translation[0] = params[TranslationX];
    translation[1] = params[TranslationY];
    translation[2] = params[TranslationZ];
}

// Computes R p - t: with no rotation, a translation of 2 along x moves the origin to -2. The
// inverse is R^T (x + t). out must not be the same array as p, since p is still read after out[0]
// is written.
void RigidMap::apply(const double p[3], double out[3]) const {
    for (int i = 0; i < 3; i++)
        out[i] = rotation[i][0] * p[0] + rotation[i][1] * p[1] + rotation[i][2] * p[2] - translation[i];
}

double phantomIntensity(const double p[3]) {
    static const double origin[3] = {0, 0, 0};
    static const double head[3] = {72, 88, 56};
    static const double skull[3] = {68, 84, 52};
    static const double brain[3] = {64, 80, 49};
    static const double ventricleLeft[3] = {-9, 4, 6}, ventricleRight[3] = {9, 4, 6};
    static const double ventricleRadii[3] = {6, 20, 9};
    const double scalp = inside(p, origin, head);
    // Reached about 8.3 mm outside the scalp (0.4 ln 1e9), where the layers below would add next
    // to nothing to the 15.
    if (scalp < 1e-9)
        return 15.0; // air: well below the fit's threshold
    const double tissue = inside(p, origin, brain);
    // Folded white matter: where a smooth field of low-frequency waves is positive.
    const double field = std::sin(0.11 * p[0] + 0.3) * std::cos(0.09 * p[1]) +
                         0.8 * std::sin(0.1 * p[2] - 0.05 * p[0]) + 0.5 * std::cos(0.13 * p[1] + 0.07 * p[2]);
    // Soft threshold of the field: 0 gives 0.5, and 0.24 gives 0.88, which lifts the base of 800
    // by 264.
    const double white = 1.0 / (1.0 + std::exp(-field / 0.12));
    const double texture = 40.0 * std::sin(0.35 * p[0] + 0.2 * p[2]) * std::sin(0.3 * p[1] + 1.0) +
                           25.0 * std::cos(0.45 * p[2] - 0.25 * p[1]);
    double value = 800.0 + 300.0 * white + texture;
    // The larger weight, not the sum, keeps the blend factor at 1 or below.
    const double ventricles =
        std::max(inside(p, ventricleLeft, ventricleRadii), inside(p, ventricleRight, ventricleRadii));
    value += ventricles * (250.0 - value);
    // Layers from the outside in: air, bright scalp, dark skull, brain.
    double intensity = 15.0;
    // Each step pulls the intensity towards its layer's value by that layer's weight. The order
    // matters: an inner layer must come later to cover the outer ones. On the scalp surface the
    // weight 0.5 gives 15 + 0.5 * 1185 = 607.5.
    intensity += scalp * (1200.0 - intensity);
    intensity += inside(p, origin, skull) * (150.0 - intensity);
    intensity += tissue * (value - intensity);
    return intensity;
}

std::vector<uint16_t> phantomVolume(const VolumeGrid& grid, const float params[MotionParameterCount], double noiseSigma,
                                    unsigned seed) {
    return phantomVolume(grid, params, noiseSigma, seed, PhantomVoxels::BoxAverage);
}

std::vector<uint16_t> phantomVolume(const VolumeGrid& grid, const float params[MotionParameterCount], double noiseSigma,
                                    unsigned seed, PhantomVoxels voxels) {
    const int reach = voxels == PhantomVoxels::BoxAverage ? 1 : 0; // points -reach .. reach along each axis
    // 27 points for a box average, 1 for the voxel centre alone.
    const double points = (2 * reach + 1) * (2 * reach + 1) * (2 * reach + 1);
    // Voxel u of the moved head holds the head at R^T (u + t).
    const RigidMap map(params);
    std::vector<uint16_t> volume(grid.voxelCount());
    const double size[3] = {grid.pixelWidth, grid.pixelHeight, grid.sliceDistance};
    // With 64 columns the centre is 31.5, between two voxels. brainPositions uses the same
    // convention, so its points match this grid.
    const double centre[3] = {(grid.columns - 1) / 2.0, (grid.rows - 1) / 2.0, (grid.slices - 1) / 2.0};
    // Noise is drawn in voxel order, also when noiseSigma is 0, so a seed gives the same draws for
    // any motion on the same grid.
    std::mt19937 random(seed);
    std::normal_distribution<double> gaussian(0.0, 1.0);
    std::size_t i = 0;
    for (int z = 0; z < grid.slices; z++)
        for (int y = 0; y < grid.rows; y++)
            for (int x = 0; x < grid.columns; x++, i++) {
                const int index[3] = {x, y, z};
                double sum = 0;
                for (int dz = -reach; dz <= reach; dz++)
                    for (int dy = -reach; dy <= reach; dy++)
                        for (int dx = -reach; dx <= reach; dx++) {
                            const int offset[3] = {dx, dy, dz};
                            double u[3], p[3];
                            // Steps of a third of a voxel put the points at the centres of the
                            // voxel's thirds, evenly spaced across neighbouring voxels too. The
                            // translation is added here because the inverse undoes it before the
                            // rotation.
                            for (int a = 0; a < 3; a++)
                                u[a] = (index[a] - centre[a] + offset[a] / 3.0) * size[a] + map.translation[a];
                            // The indices are swapped against apply: this is the transpose, which
                            // is the inverse of a rotation.
                            for (int a = 0; a < 3; a++)
                                p[a] =
                                    map.rotation[0][a] * u[0] + map.rotation[1][a] * u[1] + map.rotation[2][a] * u[2];
                            sum += phantomIntensity(p);
                        }
                const double signal = sum / points;
                // Noise goes into two channels and the magnitude is kept, as in MR magnitude
                // images: values cannot be negative, and noise raises the mean where the signal is
                // weak.
                const double real = signal + noiseSigma * gaussian(random);
                const double imaginary = noiseSigma * gaussian(random);
                const double magnitude = std::sqrt(real * real + imaginary * imaginary);
                // Rounds to the nearest integer and clamps before the cast, which is undefined for
                // a double outside the 16-bit range.
                volume[i] = static_cast<uint16_t>(std::clamp(std::floor(magnitude + 0.5), 0.0, 65535.0));
            }
    return volume;
}

std::vector<double> brainPositions(const VolumeGrid& grid) {
    // The same radii as the brain in phantomIntensity; change both together.
    static const double brain[3] = {64, 80, 49};
    std::vector<double> positions;
    const double size[3] = {grid.pixelWidth, grid.pixelHeight, grid.sliceDistance};
    const double centre[3] = {(grid.columns - 1) / 2.0, (grid.rows - 1) / 2.0, (grid.slices - 1) / 2.0};
    for (int z = 0; z < grid.slices; z++)
        for (int y = 0; y < grid.rows; y++)
            for (int x = 0; x < grid.columns; x++) {
                const double p[3] = {(x - centre[0]) * size[0], (y - centre[1]) * size[1], (z - centre[2]) * size[2]};
                double r2 = 0;
                for (int a = 0; a < 3; a++)
                    r2 += (p[a] / brain[a]) * (p[a] / brain[a]);
                // Keeps voxel centres strictly inside the ellipsoid, appended as flat x, y, z
                // triples.
                if (r2 < 1.0)
                    positions.insert(positions.end(), p, p + 3);
            }
    return positions;
}

// The maximum, not a mean, so that a rotation error shows at the points it moves furthest.
// Estimates that differ from the truth by just 0.3 mm along x give 0.3; an empty list gives 0.
double largestPositionError(const std::vector<double>& brain, const float estimated[MotionParameterCount],
                            const float truth[MotionParameterCount]) {
    const RigidMap mapEstimated(estimated), mapTrue(truth);
    double largest = 0;
    for (std::size_t i = 0; i + 2 < brain.size(); i += 3) {
        double a[3], b[3];
        mapEstimated.apply(&brain[i], a);
        mapTrue.apply(&brain[i], b);
        largest = std::max(largest, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
    }
    return largest;
}
