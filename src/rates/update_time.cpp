#include "rates/update_time.h"
