#pragma once
// View tabs: a plug-in registers a record naming a tab, its view object and the functions that
// draw and hide it; the host draws a registered tab on request. The record stays the plug-in's;
// the host keeps only its address, so a plug-in that destroys its view clears the record's
// view, and the host never draws a tab without one.

#include <cstddef>
#include <string_view>
#include <vector>

#include "harlow/host/host_api.h"

namespace View {

using ViewFunction = void (*)(void* view);

struct ViewTabRecord {
    const char* name = nullptr;
    void* view = nullptr;
    ViewFunction draw = nullptr;
    ViewFunction hide = nullptr;
};
static_assert(sizeof(ViewTabRecord) == 4 * sizeof(void*));

class ViewTab {
  public:
    // What a view with nothing to do when hidden passes as its hide function.
    static void hide(void*) {}

    enum class Drawn { drawn, not_registered, no_view };
    // Draws the registered tab called `name` (the one registered last, when several are) into
    // the current ImGui window. A tab whose view was destroyed is not drawn.
    HARLOW_HOST_API static Drawn draw(std::string_view name);
    HARLOW_HOST_API static std::vector<const ViewTabRecord*> registered();
    // Forgets a record: the host does this before it unloads the plug-in that owns it.
    HARLOW_HOST_API static void unregister(const ViewTabRecord* record);
};

}  // namespace View

// Registers a plug-in's tab. False (and nothing kept) for a record without a name or draw
// function.
extern "C" HARLOW_HOST_API bool hwRegisterViewTab(const View::ViewTabRecord* record);
