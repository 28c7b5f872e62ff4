/*
 * Holds the single definition of the state pointer shared across the process.
 */
#include "harlow/host/application_state.h"

Application::State* g_application_state = nullptr;
