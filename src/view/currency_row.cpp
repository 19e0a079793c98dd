#include "view/currency_row.h"
