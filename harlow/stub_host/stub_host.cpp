// harlow_stub_host: loads a plug-in of the GUI host the way the host does and draws its "Debug"
// tab once in a headless frame.
//
//   harlow_stub_host PLUGIN.so
//
// Loads the library, checks its information record, calls hwPluginInit with the host's state,
// draws the "Debug" tab (with one line of the host's own on the debug channel), calls
// hwPluginFini twice, makes sure the tab is no longer drawn, forgets the plug-in's tab and
// unloads it. Prints what it did; exits 0 when everything behaved, 1 with one line naming the
// library and the problem otherwise (a path that is no regular file is refused before loading).

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "harlow/host/debug_log.h"
#include "harlow/host/host_gui.h"
#include "safe_files/input_file.h"

namespace {

struct PluginInfoRecord {
    uint16_t major;
    uint16_t minor;
    uint32_t reserved;
    uint64_t record_size;
    const char* display_name;
};

using GetPluginInfo = const PluginInfoRecord* (*)();
using PluginInit = bool (*)(Application::State*);
using PluginFini = void (*)();

int fail(const char* library, const std::string& problem) {
    std::fprintf(stderr, "harlow_stub_host: %s: %s\n", library, problem.c_str());
    return 1;
}

const char* drawn_name(View::ViewTab::Drawn drawn) {
    switch (drawn) {
        case View::ViewTab::Drawn::drawn:
            return "drawn";
        case View::ViewTab::Drawn::not_registered:
            return "not registered";
        case View::ViewTab::Drawn::no_view:
            return "no view";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage = "usage: harlow_stub_host PLUGIN.so\n";
    const runner::CommandLine line =
        runner::read_command_line(argc, argv, {{}, 1, 1, "no plug-in given"});
    if (line.help) {
        return runner::print_help(usage,
                                  "Loads a plug-in of the GUI host, draws its Debug tab once "
                                  "headless and finishes it.\n");
    }
    if (!line.problem.empty())
        return runner::refuse_command_line("harlow_stub_host", line.problem, usage);
    const char* library = line.arguments[0].c_str();
    // A bare name is searched for by the loader; a path must be a file, not a pipe that dlopen
    // would wait on for ever.
    if (line.arguments[0].find('/') != std::string::npos) {
        const std::string problem = safe_files::input_file_problem(library);
        if (!problem.empty()) return fail(library, problem);
    }
    harlow::HostGui gui;

    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return fail(library, std::string("cannot load: ") + dlerror());
    auto get_info = reinterpret_cast<GetPluginInfo>(dlsym(handle, "hwGetPluginInfo"));
    auto init = reinterpret_cast<PluginInit>(dlsym(handle, "hwPluginInit"));
    auto fini = reinterpret_cast<PluginFini>(dlsym(handle, "hwPluginFini"));
    if (get_info == nullptr || init == nullptr || fini == nullptr) {
        dlclose(handle);
        return fail(library, "not a plug-in of this host (entry points missing)");
    }
    const PluginInfoRecord* info = get_info();
    if (info == nullptr || info->record_size != sizeof(PluginInfoRecord) ||
        info->display_name == nullptr) {
        dlclose(handle);
        return fail(library, "information record not understood");
    }
    std::printf("plug-in \"%s\", version %u.%u\n", info->display_name, info->major, info->minor);

    const std::vector<const View::ViewTabRecord*> before = View::ViewTab::registered();
    if (!init(gui.state())) {
        dlclose(handle);
        return fail(library, "hwPluginInit failed");
    }
    if (g_application_state != gui.state()) {
        dlclose(handle);
        return fail(library, "hwPluginInit did not take the host's application state");
    }
    std::vector<const View::ViewTabRecord*> added;
    for (const View::ViewTabRecord* record : View::ViewTab::registered()) {
        bool known = false;
        for (const View::ViewTabRecord* old : before) known = known || old == record;
        if (!known) added.push_back(record);
    }
    for (const View::ViewTabRecord* record : added)
        std::printf("tab \"%s\" registered\n", record->name);

    harlow::DebugLog::write("stub host: drawing the Debug tab\n");
    const View::ViewTab::Drawn first = gui.draw_tab_frame("Debug");
    std::printf("Debug tab: %s, %d vertices\n", drawn_name(first), gui.last_frame_vertices());

    fini();
    fini();  // a second call finds no view and does nothing
    const View::ViewTab::Drawn after = gui.draw_tab_frame("Debug");
    std::printf("after hwPluginFini: Debug tab %s\n", drawn_name(after));

    for (const View::ViewTabRecord* record : added) View::ViewTab::unregister(record);
    dlclose(handle);

    if (first != View::ViewTab::Drawn::drawn) return fail(library, "the Debug tab was not drawn");
    if (after == View::ViewTab::Drawn::drawn) {
        return fail(library, "the Debug tab was still drawn after hwPluginFini");
    }
    std::printf("ok\n");
    return 0;
}
