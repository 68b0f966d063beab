// The skinned look in one include: raster drawing (raster.hpp), button looks
// (buttons.hpp) and the image and font store (skin_store.hpp).
//
// Every painter draws into a QImage (Format_RGB32) that the window layer
// shows as a canvas's picture; a canvas keeps its picture between drawings,
// so a painter runs once per change of state, not on every repaint. Colours
// come from CurrentPalette() (skins.hpp), copied once at the start of every
#pragma once

#include "gui/buttons.hpp"
#include "gui/raster.hpp"
#include "gui/skin_store.hpp"
