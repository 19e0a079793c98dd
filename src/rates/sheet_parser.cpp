#include "rates/sheet_parser.h"
