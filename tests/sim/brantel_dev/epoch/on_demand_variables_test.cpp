// The creators of on-demand variables: which group each creates from which input, the clamps
// of the priors they take from the samples, and the rule that a frame new in this epoch gets
// one prior per creator that names it. A variable with only its prior solves to that prior's
// sigma, so the sigmas show the priors.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/sim/brantel_dev/epoch/epoch_fixture.h"

namespace brantel_dev {
namespace {

using testing::EpochFactors;
using testing::interval;
using testing::t0;
using T = VariableType;

// Builds a velocity of zero whose three axes share one sigma, so a test varies only the number the
// priors are taken from. The time lies 50 ms before t0, as in the two builders below.
QueuedVector velocity_sample(double sigma_m_s, bool valid = true, std::uint8_t source = 1) {
    QueuedVector q;
    q.sample.value = {Vector3(0), Vector3(sigma_m_s), valid};
    q.sample.source_id = source;
    q.sample.time = {t0 - 50'000'000, 0, true};
    return q;
}

QueuedLlh position_sample(double sigma_m, std::uint8_t source = 1) {
    QueuedLlh q;
    q.sample.value.sigma = Vector3(sigma_m);
    q.sample.value.valid = true;
    q.sample.source_id = source;
    q.sample.time = {t0 - 50'000'000, 0, true};
    return q;
}

// The tests expect the yaw prior to be in_use.tilt_prior_sigma and the frame rotation prior to be
// 0.005, so neither is expected to follow the sample's own 0.01.
QueuedHeading heading_sample(bool valid, std::uint8_t source = 1) {
    QueuedHeading q;
    q.sample.value = {0.0, 0.01, valid};
    q.sample.source_id = source;
    q.sample.time = {t0 - 50'000'000, 0, true};
    return q;
}

// A velocity sigma is raised to at least 0.2 and held to velocity_prior_sigma_max; a position
// sigma has the floor 0.1 and the ceiling position_prior_sigma_max. The ceiling is applied last:
// 0.02 is first raised to 0.1 and then cut to 0.05 when the ceiling is 0.05. A position sample
// without a velocity sample still creates the velocity, at 0.5.
TEST_F(EpochFactors, GnssPriorsAreClampedAsTheSamplesSay) {
    struct Case {
        const char* name;
        double velocity_sigma;  // 0: no velocity sample
        double position_sigma;  // 0: no position sample
        double position_max;
        double velocity_prior;  // NaN: no velocity variable
        double position_prior;  // NaN: no position variable
    };
    const double none = std::nan("");
    const Case cases[] = {
        {"velocity below the floor", 0.05, 0, 100, 0.2, none},
        {"velocity above the ceiling", 50, 0, 100, 10, none},
        {"only a position: velocity 0.5", 0, 3, 100, 0.5, 3},
        {"position below the floor", 1, 0.02, 100, 1, 0.1},
        {"position above the ceiling", 1, 500, 100, 1, 100},
        {"a ceiling below the floor wins", 1, 0.02, 0.05, 1, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one filter, and priors on the same key add up, so a variable left from
        // the case before would make the next sigma too small.
        f.estimator.clear_all();
        f.epoch_input = SensorInput{};
        f.in_use.gnss_position_enabled = 1;
        f.in_use.gnss_velocity_enabled = 1;
        f.in_use.velocity_prior_sigma_max = 10;
        f.in_use.position_prior_sigma_max = c.position_max;
        if (c.velocity_sigma > 0)
            f.epoch_input.velocity_inputs.push_back(velocity_sample(c.velocity_sigma));
        if (c.position_sigma > 0)
            f.epoch_input.position_inputs.push_back(position_sample(c.position_sigma));
        f.create_aiding_variables();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(solved_sigma(T::Velocity, i), c.velocity_prior, 1e-12) << i;
            // NaN marks an absent variable and is near to no number, so absence needs its own
            // check.
            if (std::isnan(c.position_prior)) {
                EXPECT_TRUE(std::isnan(solved_sigma(T::Position, i))) << i;
            } else {
                EXPECT_NEAR(solved_sigma(T::Position, i), c.position_prior, 1e-12) << i;
            }
        }
        // Tilt and yaw from the strapdown attitude sigmas.
        EXPECT_NEAR(solved_sigma(T::Tilt, 1), 0.01, 1e-12);
        EXPECT_NEAR(solved_sigma(T::Yaw, 0), 0.01, 1e-12);
    }
}

// Frame variables are numbered three per frame, starting at frame 1: index 2 is the third axis of
// frame 1, 3 the first axis of frame 2 and 5 its third.
TEST_F(EpochFactors, AFrameNewInThisEpochGetsOnePriorPerCreatorThatNamesIt) {
    f.in_use.frame_tracking_enabled[0] = 1;
    f.in_use.frame_tracking_enabled[1] = 1;
    f.in_use.vehicle_velocity_enabled = 1;
    f.in_use.vert_gyro_enabled = 0;
    // Frame 1 is a heading source and a vehicle-velocity source; frame 2 a vehicle-velocity
    // source whose rotation the previous epoch already had; ids 0 and 5 name no frame.
    f.epoch_input.heading_inputs.push_back(heading_sample(true, 1));
    // This newest heading names no frame yet is valid, so the yaw is still created, while frame
    // 1's rotation prior comes from the older sample: the frame rule covers earlier samples too.
    f.epoch_input.heading_inputs.push_back(heading_sample(true, 0));
    f.epoch_input.vehicle_velocity_inputs.push_back(velocity_sample(0.05, true, 1));
    f.epoch_input.vehicle_velocity_inputs.push_back(velocity_sample(0.05, true, 2));
    f.epoch_input.vehicle_velocity_inputs.push_back(velocity_sample(0.05, true, 5));
    Navigation::AbsorbingSquareRootFilter<64>::EstimateRing previous;
    // Indices 3 to 5 under the previous epoch's time are the three rotation axes of frame 2. They
    // must be in the estimates before the creators run, since this is what makes that rotation
    // count as carried over.
    for (int axis = 0; axis < 3; ++axis)
        previous.push_back(
            {0.0, 0.001, epoch_key(T::FrameRotation, 3 + axis, t0 - interval), true});
    f.estimator.set_estimates(previous);
    f.create_sensor_aiding_variables();

    struct Case {
        const char* name;
        VariableType type;
        int index;
        double sigma;  // NaN: not created
    };
    // Independent priors add their inverse variances: 40000 from 0.005 and 1000000 from 0.001 give
    // 1040000, a sigma of about 0.00098. A single prior would leave 0.005 or 0.001 instead.
    const double both = 1.0 / std::sqrt(1.0 / (0.005 * 0.005) + 1.0 / (0.001 * 0.001));
    const Case cases[] = {
        {"frame 1 rotation: heading's 0.005 and the pair's 0.001", T::FrameRotation, 2, both},
        {"frame 1 offset: the pair's only", T::FrameOffset, 0, 0.001},
        {"frame 2 rotation: carried over, no prior", T::FrameRotation, 3, std::nan("")},
        {"frame 2 offset: new", T::FrameOffset, 5, 0.001},
        {"the yaw of a valid heading", T::Yaw, 0, f.in_use.tilt_prior_sigma},
        {"velocity from the strapdown sigma", T::Velocity, 2, 0.1},
    };
    for (const Case& c : cases) {
        if (std::isnan(c.sigma)) {
            EXPECT_TRUE(std::isnan(solved_sigma(c.type, c.index))) << c.name;
        } else {
            EXPECT_NEAR(solved_sigma(c.type, c.index), c.sigma, 1e-12) << c.name;
        }
    }
    // Yaw, three velocities, frame 1's six errors and frame 2's three offsets.
    EXPECT_EQ(f.estimator.variable_count(), 13u);
}

TEST_F(EpochFactors, BiasPriorsComeWithTheGroupsThatObserveTheBiases) {
    struct Case {
        const char* name;
        VariableType present;
        bool gyro, accel;
    };
    const Case cases[] = {
        {"tilt: gyro bias", T::Tilt, true, false},
        {"yaw: gyro bias", T::Yaw, true, false},
        {"velocity: accelerometer bias", T::Velocity, false, true},
        {"position: neither", T::Position, false, false},
    };
    f.configured.gyro_bias_prior_sigma = 2e-4;
    f.configured.accel_bias_prior_sigma = 0.003;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.estimator.clear_all();
        // One component is enough to make the group present, and it has to exist before
        // add_bias_priors looks at the groups.
        prior(c.present, 0, 1.0);
        settle();
        f.add_bias_priors();
        for (int i = 0; i < 3; ++i) {
            const double gyro = solved_sigma(T::GyroBias, i);
            const double accel = solved_sigma(T::AccelBias, i);
            EXPECT_EQ(std::isnan(gyro), !c.gyro) << i;
            EXPECT_EQ(std::isnan(accel), !c.accel) << i;
            if (c.gyro) {
                EXPECT_NEAR(gyro, 2e-4, 1e-15) << i;
            }
            if (c.accel) {
                EXPECT_NEAR(accel, 0.003, 1e-15) << i;
            }
        }
    }
}

TEST_F(EpochFactors, OnlyTheNewestHeadingSampleCreatesTheYaw) {
    f.in_use.vert_gyro_enabled = 0;
    f.epoch_input.heading_inputs.push_back(heading_sample(true));
    f.epoch_input.heading_inputs.push_back(heading_sample(false));
    f.create_sensor_aiding_variables();
    EXPECT_FALSE(f.estimator.has_variable(epoch_key(T::Yaw, 0, t0)));
    // The queue now holds valid, invalid, valid. If each valid sample gave a prior, the yaw sigma
    // would be tilt_prior_sigma divided by the square root of 2, so the check below also shows
    // that just one was added.
    f.epoch_input.heading_inputs.push_back(heading_sample(true));
    f.create_sensor_aiding_variables();
    EXPECT_NEAR(solved_sigma(T::Yaw, 0), f.in_use.tilt_prior_sigma, 1e-12);
}

}  // namespace
}  // namespace brantel_dev
