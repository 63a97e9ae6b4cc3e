// The whole navigation and conversion library in one include.
#pragma once

#include "navlib/abeam.h"
#include "navlib/conversions.h"
#include "navlib/crossings.h"
#include "navlib/great_circle.h"
#include "navlib/intersections.h"
#include "navlib/nav_constants.h"
#include "navlib/radio_readers.h"
#include "navlib/sun.h"
#include "navlib/turn.h"
