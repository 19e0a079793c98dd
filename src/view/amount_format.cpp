#include "view/amount_format.h"
