#include "rates/white_space.h"
