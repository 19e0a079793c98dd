#include "ui/font_atlas.h"
