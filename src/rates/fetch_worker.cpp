#include "rates/fetch_worker.h"
