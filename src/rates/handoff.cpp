#include "rates/handoff.h"
