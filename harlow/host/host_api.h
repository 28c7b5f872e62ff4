#pragma once
// What the host library exports to the plug-ins it loads and to the host program.
#define HARLOW_HOST_API __attribute__((visibility("default")))
