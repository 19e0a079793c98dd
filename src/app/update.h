#pragma once
// The frame update: first-frame font installation, download intake and the window layout.
// RateApp::update is defined here.

#include <vector>

#include "rates/records.h"

struct RateApp;

// The rows a frame shows: the snapshot's rows, or NaN placeholders for CURRENCIES.
std::vector<RateRow> rows_to_show(const RateApp& app);
