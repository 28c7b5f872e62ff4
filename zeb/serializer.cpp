/*
 * Moves runs of floats or doubles to or from the serializer's byte area, with one claim covering
 * the whole run.
 */
#include "zeb/serializer.h"

namespace velkor {
namespace {

template <class T>
size_t insert_run(Serializer& s, const T* values, size_t count) {
    const size_t bytes = sizeof(T) * count;
    if (uint8_t* out = detail::claim(s, bytes)) {
        for (size_t i = 0; i < count; ++i) detail::put(out + i * sizeof(T), values[i]);
    }
    // The size comes back even when nothing was copied, so it is no sign of success.
    return bytes;
}

template <class T>
size_t extract_run(Serializer& s, T* values, size_t count) {
    const size_t bytes = sizeof(T) * count;
    // Three floats need 12 bytes; with 8 left the claim is null, values stays untouched and the
    // offset still advances by 12.
    if (const uint8_t* in = detail::claim(s, bytes)) {
        for (size_t i = 0; i < count; ++i) values[i] = detail::get<T>(in + i * sizeof(T));
    }
    return bytes;
}

}  // namespace

size_t insert(Serializer& s, const float* values, size_t count) {
    return insert_run(s, values, count);
}
size_t insert(Serializer& s, const double* values, size_t count) {
    return insert_run(s, values, count);
}
size_t extract(Serializer& s, float* values, size_t count) { return extract_run(s, values, count); }
size_t extract(Serializer& s, double* values, size_t count) {
    return extract_run(s, values, count);
}

}  // namespace velkor
