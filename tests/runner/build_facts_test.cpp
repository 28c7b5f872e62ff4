// The keys the runner says each build reads, against the keys each build's own settings reader
// looks up: every key a reader looks up is added to the settings it reads (as null when absent),
// so reading a settings object with nothing in it lists them all. A reader that gains or drops a
// key without the runner's table following it would have the runner warn about a key in use, or
// keep silent about one that is passed over.
#include "runner/build_facts.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "sim/brantel_dev/adapter/brantel_simulation.h"
#include "sim/brantel_gnss_ins/adapter/brantel_simulation.h"
#include "sim/sarnex/adapter/sarnex_simulation.h"

namespace {

using json = nlohmann::json;
using KeysBySection = std::map<std::string, std::set<std::string>>;

// With an alignment method, so that a reader that looks "Initial Heading" up only then does.
const json empty_settings = {{"Quenby Filter Configuration", {{"Heading Alignment Method", 1}}}};

KeysBySection keys_of(const json& read_settings) {
    KeysBySection keys;
    for (const auto& [section, members] : read_settings.items()) {
        for (const auto& [key, value] : members.items()) keys[section].insert(key);
    }
    return keys;
}

KeysBySection keys_of(const runner::BuildFacts& build) {
    KeysBySection keys;
    for (const auto& section : build.sections) {
        for (const char* key : section.keys) keys[section.name].insert(key);
    }
    return keys;
}

const runner::BuildFacts& facts(const char* sim_name) {
    const runner::BuildFacts* build = runner::build_facts(sim_name);
    EXPECT_NE(build, nullptr) << sim_name;
    static const runner::BuildFacts none{"none", {}, std::nullopt, {}};
    return build != nullptr ? *build : none;
}

class BrantelDevProbe : public brantel_dev::BrantelSimulation {
  public:
    using brantel_dev::BrantelSimulation::set_simulation_settings;
};

TEST(BuildFacts, ListTheKeysOfBrantelGnssInsDevReader) {
    EXPECT_EQ(keys_of(facts("BRANTEL (brantel_gnss_ins_dev)")),
              keys_of(BrantelSimulation::settings_keys()));
}

TEST(BuildFacts, ListTheKeysOfBrantelDevReader) {
    // The simulation objects hold their filters' fixed-size state: too large for the stack.
    const auto simulation = std::make_unique<BrantelDevProbe>();
    simulation->init_settings(&empty_settings);
    simulation->set_simulation_settings();
    EXPECT_EQ(keys_of(facts(simulation->sim_name())), keys_of(simulation->settings()));
}

TEST(BuildFacts, ListTheKeysOfSarnexReader) {
    const auto simulation = std::make_unique<SarnexSimulation>();
    simulation->init_settings(&empty_settings);
    simulation->set_simulation_settings();
    EXPECT_EQ(keys_of(facts(simulation->sim_name())), keys_of(simulation->settings()));
    EXPECT_EQ(keys_of(facts("SARNEX (sarnex_1102)")), keys_of(simulation->settings()));
}

TEST(BuildFacts, KnowOnlyTheFourBuilds) {
    EXPECT_EQ(runner::build_facts("SARNEX (sarnex_9999)"), nullptr);
    EXPECT_EQ(runner::build_facts("no brackets"), nullptr);
    EXPECT_EQ(runner::known_build_names(),
              (std::vector<std::string>{"brantel_gnss_ins_dev", "brantel_dev", "sarnex_1103",
                                        "sarnex_1102"}));
}

}  // namespace
