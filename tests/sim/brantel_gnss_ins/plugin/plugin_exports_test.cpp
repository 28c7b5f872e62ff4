// The plug-in as an outside loader sees it: a shared library with the factory pair under its
// plain C names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "sim/frame/zeb_simulation.h"

namespace {

TEST(PluginExports, LoaderCreatesAndDestroysTheSimulationThroughTheFactoryPair) {
    void* library = dlopen(BRANTEL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Create = ZebSimulation* (*)();
    using Destroy = void (*)(ZebSimulation*);
    auto create = reinterpret_cast<Create>(dlsym(library, "CreateSim"));
    auto destroy = reinterpret_cast<Destroy>(dlsym(library, "DestroySim"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);

    destroy(nullptr);
    ZebSimulation* simulation = create();
    ASSERT_NE(simulation, nullptr);
    EXPECT_EQ(simulation->sim_type(), 5);
    EXPECT_STREQ(simulation->sim_name(), "BRANTEL (brantel_gnss_ins_dev)");
    EXPECT_TRUE(simulation->initialize());
    destroy(simulation);

    // The filter and store internals stay inside the library.
    EXPECT_EQ(dlsym(library, "_ZN9ZEB_Data5clearEv"), nullptr);
    dlclose(library);
}

}  // namespace
