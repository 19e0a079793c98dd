#include "support/tls_server.h"
