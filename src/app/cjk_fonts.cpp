#include "app/cjk_fonts.h"
