/*
 * Holds decoded samples as public Timeseries members and sends whole-store work through one walk,
 * for_each_series_of, which names each series member once. The constructor and clear() empty the
 * store by way of that walk, and both for_each_series overloads forward to it with a single store.
 * Data kept per receiver sits in fixed arrays, for which the _of accessors check the number
 * through receiver_index before indexing. The member list and the walk must be kept in step by
 * hand, since the compiler does not report a series that is declared but not walked.
 */
#pragma once

// The store of recorded or simulated device data: statistics of the last file read and one
// Timeseries per decoded field kind, grouped by descriptor set. Every deliverable shares this one
// definition, and stores cross from the runner into the plug-ins by reference.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zeb/commands_aiding.h"
#include "zeb/data_filter.h"
#include "zeb/data_gnss.h"
#include "zeb/data_sensor.h"
#include "zeb/data_shared.h"
#include "zeb/data_system.h"
#include "zeb/packet.h"
#include "zebdata/data_statistics.h"
#include "zebdata/store_layout.h"
#include "zebdata/timeseries.h"

// Called with the percentage done, only when it has grown by at least one since the last call.
using ProgressFunction = std::function<void(double)>;

// Sizes the receiver arrays, bounds the loops of the walk and sets the limit in receiver_index.
// Raising it to 6 would add a series to each of the 22 arrays, so the size of ZEB_Data and the
// offsets of later members would change too.
inline constexpr int kGnssReceiverCount = 5;

// Pairs with ZEB_DATA_LAYOUT_END behind the class. Both sides of a store passed by reference find
// its members by offset, so adding, reordering or retyping a member can move the ones after it,
// and all code that shares the class then has to be rebuilt together.
ZEB_DATA_LAYOUT_BEGIN
class ZEB_Data {
  public:
    // The members are constructed before this body runs, so the walk inside clear() meets finished
    // series. The two strings, which clear() does not touch, start out empty from their own
    // default constructors.
    ZEB_Data() { clear(); }

    // Zeroes the counters and empties every series; the two strings are left as they are.
    void clear();

    // False only when the file cannot be opened (the store is then unchanged). Adds to what the
    // store already holds; damaged input is counted in `statistics`, never reported as an error.
    bool load_binary_file(std::string file_name, ProgressFunction progress);

    // False when the file cannot be created or a write to it fails.
    bool save_binary_file(std::string file_name, ProgressFunction progress);

    // Calls f on each of the 101 series in declaration order, GNSS arrays receiver by receiver.
    template <class F>
    void for_each_series(F&& f) {
        // A named parameter is an lvalue, so f goes on as the same object, not a copy, and a
        // callable that counts or collects keeps its state over the walk. The value types differ,
        // so f has to be generic, like the auto& lambda in clear().
        for_each_series_of(f, *this);
    }
    template <class F>
    void for_each_series(F&& f) const {
        for_each_series_of(f, *this);
    }

    // The same walk over several stores at once: f gets the same member of each store.
    template <class F, class... Stores>
    static void for_each_series_of(F&& f, Stores&... stores) {
        // Expands to one call with an argument per store: for stores a and b this is
        // f(a.gps_timestamp, b.gps_timestamp). The constness of each store is deduced separately,
        // so a const source can be walked beside a writable target.
        f(stores.gps_timestamp...);
        f(stores.reference_timestamp...);
        f(stores.sensor_gps_timestamp...);
        f(stores.scaled_accel...);
        f(stores.scaled_gyro...);
        f(stores.scaled_mag...);
        f(stores.scaled_pressure...);
        f(stores.delta_theta...);
        f(stores.delta_velocity...);
        f(stores.odometer_data...);
        f(stores.comp_euler_angles...);
        f(stores.temperature_abs...);
        // Finishes the five receivers of one array before the next array starts, and hands f a
        // Timeseries, not the std::array. These 22 lines make 110 calls; with the 12 before them
        // and the 67 after, one walk over the store calls f 189 times.
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_gps_timestamp[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_gps_time[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_pos_llh[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_vel_ned[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_pos_ecef[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_vel_ecef[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_dop[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_utc_time[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_clock_info[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_fix_info[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_hw_status[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_clock_info_2[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_gps_leap_seconds[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_sbas_info[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_satellite_status[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_raw[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_gps_ephemeris[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_galileo_ephemeris[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_glo_ephemeris[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_gps_iono_corr[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_galileo_iono_corr[r]...);
        for (int r = 0; r < kGnssReceiverCount; ++r) f(stores.gnss_sbas_correction[r]...);
        f(stores.rtk_corrections_status...);
        f(stores.base_station_info...);
        f(stores.filter_gps_timestamp...);
        f(stores.filter_timestamp...);
        f(stores.filter_position_llh...);
        f(stores.filter_velocity_ned...);
        f(stores.filter_attitude_quaternion...);
        f(stores.filter_attitude_dcm...);
        f(stores.filter_euler_angles...);
        f(stores.filter_gyro_bias...);
        f(stores.filter_accel_bias...);
        f(stores.filter_position_llh_uncertainty...);
        f(stores.filter_velocity_ned_uncertainty...);
        f(stores.filter_euler_angles_uncertainty...);
        f(stores.filter_gyro_bias_uncertainty...);
        f(stores.filter_accel_bias_uncertainty...);
        f(stores.filter_status...);
        f(stores.filter_linear_accel...);
        f(stores.filter_gravity_vector...);
        f(stores.filter_comp_accel...);
        f(stores.filter_comp_angular_rate...);
        f(stores.filter_quaternion_attitude_uncertainty...);
        f(stores.filter_wgs84_gravity_mag...);
        f(stores.filter_heading_update_state...);
        f(stores.filter_magnetic_model...);
        f(stores.filter_accel_scale_factor...);
        f(stores.filter_accel_scale_factor_uncertainty...);
        f(stores.filter_gyro_scale_factor...);
        f(stores.filter_gyro_scale_factor_uncertainty...);
        f(stores.filter_mag_bias...);
        f(stores.filter_mag_bias_uncertainty...);
        f(stores.filter_standard_atmosphere...);
        f(stores.filter_pressure_altitude...);
        f(stores.filter_density_altitude...);
        f(stores.filter_antenna_offset_correction...);
        f(stores.filter_antenna_offset_correction_uncertainty...);
        f(stores.filter_multi_antenna_offset_correction...);
        f(stores.filter_multi_antenna_offset_correction_uncertainty...);
        f(stores.filter_magnetometer_offset...);
        f(stores.filter_magnetometer_matrix...);
        f(stores.filter_magnetometer_offset_uncertainty...);
        f(stores.filter_magnetometer_matrix_uncertainty...);
        f(stores.filter_magnetometer_covariance_matrix...);
        f(stores.filter_magnetometer_residual_vector...);
        f(stores.filter_clock_correction...);
        f(stores.filter_clock_correction_uncertainty...);
        f(stores.filter_gnss_pos_aid_status...);
        f(stores.filter_gnss_att_aid_status...);
        f(stores.filter_head_aid_status...);
        f(stores.filter_rel_pos_ned...);
        f(stores.filter_ecef_pos...);
        f(stores.filter_ecef_vel...);
        f(stores.filter_ecef_pos_uncertainty...);
        f(stores.filter_ecef_vel_uncertainty...);
        f(stores.filter_aiding_measurement_summary...);
        f(stores.filter_odometer_scale_factor_error...);
        f(stores.filter_odometer_scale_factor_error_uncertainty...);
        f(stores.filter_gnss_dual_antenna_status...);
        f(stores.system_gps_timestamp...);
        f(stores.system_built_in_test...);
        f(stores.system_time_sync_status...);
        f(stores.aiding_pos_llh...);
        f(stores.aiding_vel_ned...);
        f(stores.aiding_vel_body_frame...);
        f(stores.aiding_heading_true...);
        // Packets kept whole take part in the walk like decoded fields, so clear() drops them too.
        // A new series needs its own line in this function, at the place that matches its
        // declaration; without it the code still compiles, but clear() leaves the samples of that
        // series behind.
        f(stores.command_packets...);
        f(stores.reply_packets...);
    }

    // The series of one GNSS receiver, 0 to 4; any other index throws std::out_of_range.
    auto& gnss_pos_llh_of(int receiver) { return gnss_pos_llh[receiver_index(receiver)]; }
    // The number is checked before the array is touched, as operator[] of std::array does not
    // throw by itself. The result refers into the store, so samples added through it land there
    // and it must not outlive the store. A const store cannot call these accessors and is read
    // through its public arrays.
    auto& gnss_vel_ned_of(int receiver) { return gnss_vel_ned[receiver_index(receiver)]; }
    auto& gnss_pos_ecef_of(int receiver) { return gnss_pos_ecef[receiver_index(receiver)]; }
    auto& gnss_vel_ecef_of(int receiver) { return gnss_vel_ecef[receiver_index(receiver)]; }
    auto& gnss_dop_of(int receiver) { return gnss_dop[receiver_index(receiver)]; }
    auto& gnss_utc_time_of(int receiver) { return gnss_utc_time[receiver_index(receiver)]; }
    auto& gnss_clock_info_of(int receiver) { return gnss_clock_info[receiver_index(receiver)]; }
    auto& gnss_fix_info_of(int receiver) { return gnss_fix_info[receiver_index(receiver)]; }
    auto& gnss_hw_status_of(int receiver) { return gnss_hw_status[receiver_index(receiver)]; }
    auto& gnss_clock_info_2_of(int receiver) { return gnss_clock_info_2[receiver_index(receiver)]; }
    auto& gnss_gps_leap_seconds_of(int receiver) {
        return gnss_gps_leap_seconds[receiver_index(receiver)];
    }
    // The receiver number picks the series only. Each sample in it is a vector, and a position
    // inside that vector is a second index which is not checked here.
    auto& gnss_satellite_status_of(int receiver) {
        return gnss_satellite_status[receiver_index(receiver)];
    }
    auto& gnss_raw_of(int receiver) { return gnss_raw[receiver_index(receiver)]; }
    auto& gnss_gps_ephemeris_of(int receiver) {
        return gnss_gps_ephemeris[receiver_index(receiver)];
    }
    auto& gnss_galileo_ephemeris_of(int receiver) {
        return gnss_galileo_ephemeris[receiver_index(receiver)];
    }
    auto& gnss_glo_ephemeris_of(int receiver) {
        return gnss_glo_ephemeris[receiver_index(receiver)];
    }
    auto& gnss_gps_iono_corr_of(int receiver) {
        return gnss_gps_iono_corr[receiver_index(receiver)];
    }
    auto& gnss_galileo_iono_corr_of(int receiver) {
        return gnss_galileo_iono_corr[receiver_index(receiver)];
    }

    // Lies outside the walk, so clear() resets it by a separate assignment. store_whole_packet
    // raises a stored-packet counter only after the packet has gone into its series; a packet that
    // finds no free time leaves the counters alone.
    DataStatistics statistics;
    // Free text that no operation of the store sets or reads.
    std::string name;
    std::string comment;

    // Shares its value type with the GNSS, filter and system GPS timestamps, while
    // sensor_gps_timestamp has one of its own from data_sensor. A callable that picks series by
    // type during the walk therefore cannot tell those four members apart.
    Timeseries<zeb::data_shared::GpsTimestamp> gps_timestamp;
    Timeseries<zeb::data_shared::ReferenceTimestamp> reference_timestamp;
    Timeseries<zeb::data_sensor::GpsTimestamp> sensor_gps_timestamp;
    Timeseries<zeb::data_sensor::ScaledAccel> scaled_accel;
    Timeseries<zeb::data_sensor::ScaledGyro> scaled_gyro;
    Timeseries<zeb::data_sensor::ScaledMag> scaled_mag;
    Timeseries<zeb::data_sensor::ScaledPressure> scaled_pressure;
    Timeseries<zeb::data_sensor::DeltaTheta> delta_theta;
    Timeseries<zeb::data_sensor::DeltaVelocity> delta_velocity;
    Timeseries<zeb::data_sensor::OdometerData> odometer_data;
    Timeseries<zeb::data_sensor::CompEulerAngles> comp_euler_angles;
    Timeseries<zeb::data_sensor::TemperatureAbs> temperature_abs;
    // This array, gnss_gps_time, gnss_sbas_info and gnss_sbas_correction have no _of accessor, so
    // code that indexes them has to keep the number within 0 to 4 itself.
    std::array<Timeseries<zeb::data_shared::GpsTimestamp>, kGnssReceiverCount> gnss_gps_timestamp;
    std::array<Timeseries<zeb::data_gnss::GpsTime>, kGnssReceiverCount> gnss_gps_time;
    std::array<Timeseries<zeb::data_gnss::PosLlh>, kGnssReceiverCount> gnss_pos_llh;
    std::array<Timeseries<zeb::data_gnss::VelNed>, kGnssReceiverCount> gnss_vel_ned;
    std::array<Timeseries<zeb::data_gnss::PosEcef>, kGnssReceiverCount> gnss_pos_ecef;
    std::array<Timeseries<zeb::data_gnss::VelEcef>, kGnssReceiverCount> gnss_vel_ecef;
    std::array<Timeseries<zeb::data_gnss::Dop>, kGnssReceiverCount> gnss_dop;
    std::array<Timeseries<zeb::data_gnss::UtcTime>, kGnssReceiverCount> gnss_utc_time;
    std::array<Timeseries<zeb::data_gnss::ClockInfo>, kGnssReceiverCount> gnss_clock_info;
    std::array<Timeseries<zeb::data_gnss::FixInfo>, kGnssReceiverCount> gnss_fix_info;
    std::array<Timeseries<zeb::data_gnss::HwStatus>, kGnssReceiverCount> gnss_hw_status;
    std::array<Timeseries<zeb::data_gnss::ClockInfo2>, kGnssReceiverCount> gnss_clock_info_2;
    std::array<Timeseries<zeb::data_gnss::GpsLeapSeconds>, kGnssReceiverCount>
        gnss_gps_leap_seconds;
    std::array<Timeseries<zeb::data_gnss::SbasInfo>, kGnssReceiverCount> gnss_sbas_info;
    // A sample is a vector here, so its entries share one time. Counting samples does not count
    // entries: two samples of eight entries each are two samples but sixteen entries.
    std::array<Timeseries<std::vector<zeb::data_gnss::SatelliteStatus>>, kGnssReceiverCount>
        gnss_satellite_status;
    std::array<Timeseries<std::vector<zeb::data_gnss::Raw>>, kGnssReceiverCount> gnss_raw;
    std::array<Timeseries<std::vector<zeb::data_gnss::GpsEphemeris>>, kGnssReceiverCount>
        gnss_gps_ephemeris;
    std::array<Timeseries<std::vector<zeb::data_gnss::GalileoEphemeris>>, kGnssReceiverCount>
        gnss_galileo_ephemeris;
    std::array<Timeseries<std::vector<zeb::data_gnss::GloEphemeris>>, kGnssReceiverCount>
        gnss_glo_ephemeris;
    std::array<Timeseries<zeb::data_gnss::GpsIonoCorr>, kGnssReceiverCount> gnss_gps_iono_corr;
    std::array<Timeseries<zeb::data_gnss::GalileoIonoCorr>, kGnssReceiverCount>
        gnss_galileo_iono_corr;
    std::array<Timeseries<std::vector<zeb::data_gnss::SbasCorrection>>, kGnssReceiverCount>
        gnss_sbas_correction;
    Timeseries<zeb::data_gnss::RtkCorrectionsStatus> rtk_corrections_status;
    Timeseries<zeb::data_gnss::BaseStationInfo> base_station_info;
    Timeseries<zeb::data_shared::GpsTimestamp> filter_gps_timestamp;
    Timeseries<zeb::data_filter::Timestamp> filter_timestamp;
    Timeseries<zeb::data_filter::PositionLlh> filter_position_llh;
    Timeseries<zeb::data_filter::VelocityNed> filter_velocity_ned;
    Timeseries<zeb::data_filter::AttitudeQuaternion> filter_attitude_quaternion;
    Timeseries<zeb::data_filter::AttitudeDcm> filter_attitude_dcm;
    Timeseries<zeb::data_filter::EulerAngles> filter_euler_angles;
    Timeseries<zeb::data_filter::GyroBias> filter_gyro_bias;
    Timeseries<zeb::data_filter::AccelBias> filter_accel_bias;
    // A value and its uncertainty are separate series with their own times, and nothing in the
    // store ties them together. Match them by time, not by position: if the uncertainty came with
    // every second position only, starting at the first, its third sample would belong to the
    // fifth position.
    Timeseries<zeb::data_filter::PositionLlhUncertainty> filter_position_llh_uncertainty;
    Timeseries<zeb::data_filter::VelocityNedUncertainty> filter_velocity_ned_uncertainty;
    Timeseries<zeb::data_filter::EulerAnglesUncertainty> filter_euler_angles_uncertainty;
    Timeseries<zeb::data_filter::GyroBiasUncertainty> filter_gyro_bias_uncertainty;
    Timeseries<zeb::data_filter::AccelBiasUncertainty> filter_accel_bias_uncertainty;
    Timeseries<zeb::data_filter::Status> filter_status;
    Timeseries<zeb::data_filter::LinearAccel> filter_linear_accel;
    Timeseries<zeb::data_filter::GravityVector> filter_gravity_vector;
    Timeseries<zeb::data_filter::CompAccel> filter_comp_accel;
    Timeseries<zeb::data_filter::CompAngularRate> filter_comp_angular_rate;
    Timeseries<zeb::data_filter::QuaternionAttitudeUncertainty>
        filter_quaternion_attitude_uncertainty;
    Timeseries<zeb::data_filter::Wgs84GravityMag> filter_wgs84_gravity_mag;
    Timeseries<zeb::data_filter::HeadingUpdateState> filter_heading_update_state;
    Timeseries<zeb::data_filter::MagneticModel> filter_magnetic_model;
    Timeseries<zeb::data_filter::AccelScaleFactor> filter_accel_scale_factor;
    Timeseries<zeb::data_filter::AccelScaleFactorUncertainty> filter_accel_scale_factor_uncertainty;
    Timeseries<zeb::data_filter::GyroScaleFactor> filter_gyro_scale_factor;
    Timeseries<zeb::data_filter::GyroScaleFactorUncertainty> filter_gyro_scale_factor_uncertainty;
    Timeseries<zeb::data_filter::MagBias> filter_mag_bias;
    Timeseries<zeb::data_filter::MagBiasUncertainty> filter_mag_bias_uncertainty;
    Timeseries<zeb::data_filter::StandardAtmosphere> filter_standard_atmosphere;
    Timeseries<zeb::data_filter::PressureAltitude> filter_pressure_altitude;
    Timeseries<zeb::data_filter::DensityAltitude> filter_density_altitude;
    Timeseries<zeb::data_filter::AntennaOffsetCorrection> filter_antenna_offset_correction;
    Timeseries<zeb::data_filter::AntennaOffsetCorrectionUncertainty>
        filter_antenna_offset_correction_uncertainty;
    Timeseries<std::vector<zeb::data_filter::MultiAntennaOffsetCorrection>>
        filter_multi_antenna_offset_correction;
    Timeseries<std::vector<zeb::data_filter::MultiAntennaOffsetCorrectionUncertainty>>
        filter_multi_antenna_offset_correction_uncertainty;
    Timeseries<zeb::data_filter::MagnetometerOffset> filter_magnetometer_offset;
    Timeseries<zeb::data_filter::MagnetometerMatrix> filter_magnetometer_matrix;
    Timeseries<zeb::data_filter::MagnetometerOffsetUncertainty>
        filter_magnetometer_offset_uncertainty;
    Timeseries<zeb::data_filter::MagnetometerMatrixUncertainty>
        filter_magnetometer_matrix_uncertainty;
    Timeseries<zeb::data_filter::MagnetometerCovarianceMatrix>
        filter_magnetometer_covariance_matrix;
    Timeseries<zeb::data_filter::MagnetometerResidualVector> filter_magnetometer_residual_vector;
    Timeseries<std::vector<zeb::data_filter::ClockCorrection>> filter_clock_correction;
    Timeseries<std::vector<zeb::data_filter::ClockCorrectionUncertainty>>
        filter_clock_correction_uncertainty;
    Timeseries<std::vector<zeb::data_filter::GnssPosAidStatus>> filter_gnss_pos_aid_status;
    Timeseries<zeb::data_filter::GnssAttAidStatus> filter_gnss_att_aid_status;
    Timeseries<zeb::data_filter::HeadAidStatus> filter_head_aid_status;
    Timeseries<zeb::data_filter::RelPosNed> filter_rel_pos_ned;
    Timeseries<zeb::data_filter::EcefPos> filter_ecef_pos;
    Timeseries<zeb::data_filter::EcefVel> filter_ecef_vel;
    Timeseries<zeb::data_filter::EcefPosUncertainty> filter_ecef_pos_uncertainty;
    Timeseries<zeb::data_filter::EcefVelUncertainty> filter_ecef_vel_uncertainty;
    Timeseries<std::vector<zeb::data_filter::AidingMeasurementSummary>>
        filter_aiding_measurement_summary;
    Timeseries<zeb::data_filter::OdometerScaleFactorError> filter_odometer_scale_factor_error;
    Timeseries<zeb::data_filter::OdometerScaleFactorErrorUncertainty>
        filter_odometer_scale_factor_error_uncertainty;
    Timeseries<zeb::data_filter::GnssDualAntennaStatus> filter_gnss_dual_antenna_status;
    Timeseries<zeb::data_shared::GpsTimestamp> system_gps_timestamp;
    Timeseries<zeb::data_system::BuiltInTest> system_built_in_test;
    Timeseries<zeb::data_system::TimeSyncStatus> system_time_sync_status;
    Timeseries<zeb::commands_aiding::PosLlh> aiding_pos_llh;
    Timeseries<zeb::commands_aiding::VelNed> aiding_vel_ned;
    // Has the same value type as aiding_vel_ned, so the compiler does not notice when one is used
    // for the other.
    Timeseries<zeb::commands_aiding::VelNed> aiding_vel_body_frame;
    Timeseries<zeb::commands_aiding::HeadingTrue> aiding_heading_true;
    // store_whole_packet files a packet here when none of its fields has descriptor 0xF1 and its
    // descriptor set is below 0x80. The time is the latest sensor time, moved on in steps of
    // 0.0001, so it shows the place in arrival order and not a measurement. Before any sensor time
    // exists the base is -1.0: the first packet goes to -1.0 and the next one of the burst to
    // -0.9999.
    Timeseries<zeb::PacketBuffer> command_packets;
    // A single field with descriptor 0xF1 is enough to send a packet here. Replies have a burst of
    // their own, so after a sensor time of 12.5 the first command and the first reply can both be
    // stored at 12.5, and equal times do not tell which came first.
    Timeseries<zeb::PacketBuffer> reply_packets;

  private:
    // Returns the number unchanged, so the call can stand inside the brackets of an accessor: 4
    // comes back as 4, while 5 and -1 throw before an element is reached. Static, because the
    // check needs no store.
    static int receiver_index(int receiver);
};
ZEB_DATA_LAYOUT_END
