/*
 * Keeps a single list of record addresses behind one mutex, shared by registration, lookup,
 * listing and removal. A record enters through hwRegisterViewTab, draw finds it by name and calls
 * its function, and unregister takes the address out again.
 */
#include "harlow/host/view_tab.h"

#include <algorithm>
#include <mutex>

namespace View {
namespace {

std::mutex& registry_lock() {
    static std::mutex lock;
    return lock;
}

std::vector<const ViewTabRecord*>& registry() {
    static std::vector<const ViewTabRecord*> records;
    return records;
}

}  // namespace

ViewTab::Drawn ViewTab::draw(std::string_view name) {
    ViewFunction draw_function = nullptr;
    void* view = nullptr;
    {
        std::lock_guard<std::mutex> lock(registry_lock());
        const auto& records = registry();
        const auto found = std::find_if(records.rbegin(), records.rend(),
                                        [&](const ViewTabRecord* r) { return r->name == name; });
        if (found == records.rend()) return Drawn::not_registered;
        // Both pointers are copied out so that the lock is released before the tab draws; a draw
        // function that registered or listed tabs would otherwise block on this non-recursive
        // mutex.
        draw_function = (*found)->draw;
        view = (*found)->view;
    }
    if (view == nullptr) return Drawn::no_view;
    draw_function(view);
    return Drawn::drawn;
}

std::vector<const ViewTabRecord*> ViewTab::registered() {
    std::lock_guard<std::mutex> lock(registry_lock());
    return registry();
}

void ViewTab::unregister(const ViewTabRecord* record) {
    std::lock_guard<std::mutex> lock(registry_lock());
    auto& records = registry();
    records.erase(std::remove(records.begin(), records.end(), record), records.end());
}

}  // namespace View

extern "C" bool hwRegisterViewTab(const View::ViewTabRecord* record) {
    if (record == nullptr || record->name == nullptr || record->draw == nullptr) return false;
    std::lock_guard<std::mutex> lock(View::registry_lock());
    auto& records = View::registry();
    // Registering an address again succeeds but stores nothing new, so the record keeps its old
    // place in draw's newest-first search.
    if (std::find(records.begin(), records.end(), record) == records.end()) {
        records.push_back(record);
    }
    return true;
}
