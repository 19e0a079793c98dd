#include "rates/number_reader.h"
