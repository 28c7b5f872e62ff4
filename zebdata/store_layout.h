#pragma once

// The calibration plug-in builds the store with one more statistics counter (the data offset
// of a recording that opens with a configuration section). Its build defines
// ZEB_DATA_VANTREL_LAYOUT and places the types whose layout differs in a namespace of their
// own, so that both layouts can live in one program without clashing; every other build keeps
// the layout below unchanged.
#if defined(ZEB_DATA_VANTREL_LAYOUT)
#define ZEB_DATA_LAYOUT_BEGIN inline namespace vantrel_layout {
#define ZEB_DATA_LAYOUT_END }
#else
#define ZEB_DATA_LAYOUT_BEGIN
#define ZEB_DATA_LAYOUT_END
#endif
