// Both SARNEX builds loaded side by side in one process, through their factory pairs only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "sim/frame/zeb_simulation.h"
#include "zebdata/zeb_data.h"

namespace {

using Create = ZebSimulation* (*)();
using Destroy = void (*)(ZebSimulation*);

struct Plugin {
    void* handle = nullptr;
    Create create = nullptr;
    Destroy destroy = nullptr;

    Plugin(const char* path, int mode) {
        handle = dlopen(path, mode);
        if (handle == nullptr) return;
        create = reinterpret_cast<Create>(dlsym(handle, "CreateSim"));
        destroy = reinterpret_cast<Destroy>(dlsym(handle, "DestroySim"));
    }
    ~Plugin() {
        if (handle != nullptr) dlclose(handle);
    }
};

std::set<std::string> dynamic_symbols(const char* path) {
    std::set<std::string> names;
    const std::string command = std::string("nm -DC --defined-only ") + path;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char line[4096];
    while (pipe && std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::string text(line);
        if (text.size() > 19) names.insert(text.substr(17, text.size() - 18));
    }
    return names;
}

ZEB_Data short_recording() {
    ZEB_Data data;
    for (int i = 0; i <= 200; ++i) {
        const double tow = 1000.0 + 0.01 * i;
        zeb::data_shared::GpsTimestamp stamp;
        stamp.tow = tow;
        stamp.week_number = 2300;
        data.gps_timestamp.add_entry(2300 * 604800.0 + tow, stamp);
        zeb::data_sensor::DeltaVelocity dv;
        dv.delta_velocity = {0, 0, -0.01f};
        data.delta_velocity.add_entry(2300 * 604800.0 + tow, dv);
    }
    return data;
}

// Opened RTLD_GLOBAL, the second build's own calls must still reach its own code (the class is
// exported from both under one name, so it is bound inside each library).
TEST(SarnexPlugins, BothBuildsLoadSideBySideAndNameThemselves) {
    for (int mode : {RTLD_NOW | RTLD_LOCAL, RTLD_NOW | RTLD_GLOBAL}) {
        Plugin p1103(SARNEX_1103_PATH, mode);
        Plugin p1102(SARNEX_1102_PATH, mode);
        ASSERT_NE(p1103.handle, nullptr) << dlerror();
        ASSERT_NE(p1102.handle, nullptr) << dlerror();
        ASSERT_NE(p1103.create, nullptr);
        ASSERT_NE(p1102.destroy, nullptr);
        EXPECT_NE(reinterpret_cast<void*>(p1103.create), reinterpret_cast<void*>(p1102.create));

        ZebSimulation* a = p1103.create();
        ZebSimulation* b = p1102.create();
        EXPECT_STREQ(a->sim_name(), "SARNEX (sarnex_1103)");
        EXPECT_STREQ(b->sim_name(), "SARNEX (sarnex_1102)");
        EXPECT_EQ(static_cast<int>(a->sim_type()), 3);

        // Each runs a short recording through its own copy of the models.
        nlohmann::json settings;
        settings["Simulation Configuration"]["Start Time"] = 2300 * 604800.0 + 1000.0;
        settings["Simulation Configuration"]["Stop Time"] = 2300 * 604800.0 + 1001.0;
        for (ZebSimulation* s : {a, b}) {
            ZEB_Data in = short_recording();
            ZEB_Data out;
            ASSERT_TRUE(s->init_settings(&settings));
            ASSERT_TRUE(s->initialize());
            ASSERT_TRUE(s->run(in, out, {}));
            EXPECT_GT(out.filter_status.size(), 30u);
        }
        p1103.destroy(a);
        p1102.destroy(b);
        p1103.destroy(nullptr);
    }
}

TEST(SarnexPlugins, ConstantsAreExportedOncePerBuild) {
    Plugin p1103(SARNEX_1103_PATH, RTLD_NOW | RTLD_LOCAL);
    Plugin p1102(SARNEX_1102_PATH, RTLD_NOW | RTLD_LOCAL);
    struct Constant {
        const char* symbol;
        double value;
    };
    const Constant constants[] = {
        {"_ZN16SarnexSimulation24MIN_DA_DIFF_LEVER_ARM_CME", 25},
        {"_ZN16SarnexSimulation24MAX_DA_DIFF_LEVER_ARM_CME", 500},
        {"_ZN16SarnexSimulation18MIN_EPOCH_INTERVALE", 0.1},
        {"_ZN16SarnexSimulation4USEDE", 2},
    };
    for (const Constant& c : constants) {
        void* in_1103 = dlsym(p1103.handle, c.symbol);
        void* in_1102 = dlsym(p1102.handle, c.symbol);
        ASSERT_NE(in_1103, nullptr) << c.symbol;
        ASSERT_NE(in_1102, nullptr) << c.symbol;
        EXPECT_NE(in_1103, in_1102) << c.symbol;
    }
    EXPECT_EQ(*static_cast<const std::uint16_t*>(dlsym(p1103.handle, constants[0].symbol)), 25);
    EXPECT_EQ(*static_cast<const std::uint16_t*>(dlsym(p1103.handle, constants[1].symbol)), 500);
    EXPECT_EQ(*static_cast<const double*>(dlsym(p1103.handle, constants[2].symbol)), 0.1);
    EXPECT_EQ(*static_cast<const std::uint8_t*>(dlsym(p1103.handle, constants[3].symbol)), 2);
}

TEST(SarnexPlugins, NothingButThePluginInterfaceLeavesTheLibrary) {
    // No model, kernel or store symbol and no writable data is exported, so the module-level
    // storage of one build can never be bound by the other, however the loader opens them.
    for (const char* path : {SARNEX_1103_PATH, SARNEX_1102_PATH}) {
        const std::set<std::string> symbols = dynamic_symbols(path);
        ASSERT_FALSE(symbols.empty()) << path;
        EXPECT_TRUE(symbols.count("T CreateSim"));
        EXPECT_TRUE(symbols.count("T DestroySim"));
        for (const std::string& s : symbols) {
            const char kind = s[0];
            std::string name = s.substr(2);
            // The sanitizers' own bookkeeping of exported globals.
            if (name.rfind("__odr_asan", 0) == 0 || name.rfind("__asan", 0) == 0) continue;
            for (const char* prefix : {"typeinfo name for ", "typeinfo for ", "vtable for "}) {
                if (name.rfind(prefix, 0) == 0) name = name.substr(std::string(prefix).size());
            }
            EXPECT_TRUE(kind != 'B' && kind != 'D') << path << ": " << s;
            // Weak and unique symbols are inline and template code of the standard library and
            // the JSON library, which every user of those headers emits alike.
            const bool weak = kind == 'W' || kind == 'V' || kind == 'u';
            const bool interface =
                name == "CreateSim" || name == "DestroySim" || name == "SimWithheldBy" ||
                name.rfind("SarnexSimulation", 0) == 0 ||
                name.rfind("InertialSimulation", 0) == 0 || name.rfind("ZebSimulation", 0) == 0;
            EXPECT_TRUE(interface || weak) << path << ": " << s;
            if (!interface) {
                EXPECT_EQ(name.find("sarnex::"), std::string::npos) << path << ": " << s;
            }
            EXPECT_EQ(name.find("ZEB_Data::"), std::string::npos) << path << ": " << s;
        }
    }
}

}  // namespace
