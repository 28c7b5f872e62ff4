/*
 * Keeps handler records in a singly linked list that the device owns the head of. The device
 * functions check their arguments, take the link mutex and then use the list primitives, which do
 * no locking themselves. Registration appends, so handlers stay in the order they were registered.
 */
#include "antcal/link/dispatch_handlers.h"

#include <mutex>

void dispatch_handler_init(zeb_dispatch_handler* handler, uint8_t descriptor_set,
                           uint8_t field_descriptor, zeb_field_callback callback, void* user) {
    *handler = zeb_dispatch_handler{};
    handler->next = nullptr;
    handler->callback = callback;
    handler->user = user;
    handler->kind = ZEB_DISPATCH_HANDLER_KIND_FIELD;
    handler->descriptor_set = descriptor_set;
    handler->field_descriptor = field_descriptor;
    handler->enabled = 1;
}

bool dispatch_handler_is_linked(zeb_dispatch_handler* const* head,
                                const zeb_dispatch_handler* handler) {
    for (const zeb_dispatch_handler* h = *head; h != nullptr; h = h->next)
        if (h == handler) return true;
    return false;
}

bool dispatch_handler_append(zeb_dispatch_handler** head, zeb_dispatch_handler* handler) {
    if (dispatch_handler_is_linked(head, handler)) return false;
    handler->next = nullptr;
    // `link` points at the pointer to change, so an empty list needs no case of its own: the loop
    // ends at once and `head` itself is set.
    zeb_dispatch_handler** link = head;
    while (*link != nullptr) link = &(*link)->next;
    *link = handler;
    return true;
}

void dispatch_handler_remove(zeb_dispatch_handler** head, zeb_dispatch_handler* handler) {
    for (zeb_dispatch_handler** link = head; *link != nullptr; link = &(*link)->next) {
        if (*link == handler) {
            *link = handler->next;
            // Cleared only after the list has been joined past the record, since that step reads
            // `next`.
            handler->next = nullptr;
            return;
        }
    }
}

bool register_field_callback(zeb::Interface* device, zeb_dispatch_handler* handler,
                             uint8_t descriptor_set, uint8_t field_descriptor,
                             zeb_field_callback callback, void* user) {
    if (device == nullptr || handler == nullptr) return false;
    std::lock_guard lock(device->host.link_mutex);
    // Checked before the record is filled: filling a linked record would cut the list behind it.
    if (dispatch_handler_is_linked(&device->dispatch_handlers, handler)) return false;
    dispatch_handler_init(handler, descriptor_set, field_descriptor, callback, user);
    return dispatch_handler_append(&device->dispatch_handlers, handler);
}

void unregister_field_callback(zeb::Interface* device, zeb_dispatch_handler* handler) {
    if (device == nullptr || handler == nullptr) return;
    // Waits here while another thread holds the mutex, for instance to run handlers.
    std::lock_guard lock(device->host.link_mutex);
    dispatch_handler_remove(&device->dispatch_handlers, handler);
}

// The mutex is recursive, so a thread holding this lock can still register and unregister. Here
// `device` must not be null.
std::unique_lock<std::recursive_mutex> lock_device_link(zeb::Interface* device) {
    return std::unique_lock<std::recursive_mutex>(device->host.link_mutex);
}
