// What screen readers get from the window's controls (through the AT-SPI bus on Linux): the
// adapters that present them as the Windows dialog's controls are presented, and the factory
// that gives each control its adapter.
#pragma once

// Installs the factory; once per process, later calls do nothing.
void installControlAccessibility();
