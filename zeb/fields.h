#pragma once

// Every field struct of every descriptor set, for code that handles them all.

#include "zeb/commands_aiding.h"
#include "zeb/data_filter.h"
#include "zeb/data_gnss.h"
#include "zeb/data_sensor.h"
#include "zeb/data_shared.h"
#include "zeb/data_system.h"
