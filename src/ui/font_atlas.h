#pragma once
// Building the toolkit font atlas from a FontSet.
