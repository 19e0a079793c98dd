#include "app/fixed_texts.h"
