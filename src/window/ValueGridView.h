#pragma once
#include "signals/ValueGrid.h"

class QTableWidget;

// A two-column value grid (names and values under two fixed rows), refilled
// in place: only the cells whose text changed are touched, so a refresh of
// unchanged values costs nothing to draw.
void ShowValueGrid(QTableWidget& grid, const TValueGridRows& rows);

// Makes `grid` a value grid: hidden headers, column width 200, fixed first
// two rows and first column painted as fixed cells.
void SetUpValueGrid(QTableWidget& grid);
