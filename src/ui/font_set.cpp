#include "ui/font_set.h"
