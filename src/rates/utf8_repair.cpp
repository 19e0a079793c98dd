#include "rates/utf8_repair.h"
