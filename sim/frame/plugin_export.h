#pragma once

// Everything in the plug-ins is built with hidden visibility; only what the plug-in interface
// names is exported, so that an outside loader and simrunner bind to exactly that.
#define ZEB_PLUGIN_EXPORT __attribute__((visibility("default")))
