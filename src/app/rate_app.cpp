#include "app/rate_app.h"
