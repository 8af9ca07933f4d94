// Identifiers of launcher.exe's resources: the tray icon and the PNG artwork
// (RCDATA), shared by the resource script and the code.
#pragma once

#define IDI_LAUNCHER 1

#define IDR_SKIN 100
#define IDR_CLOSE_NORMAL 110
#define IDR_CLOSE_OVER 111
#define IDR_CLOSE_DOWN 112
#define IDR_PLAY_NORMAL 120
#define IDR_PLAY_OVER 121
#define IDR_PLAY_DOWN 122
#define IDR_SHOP_NORMAL 130
#define IDR_SHOP_OVER 131
#define IDR_SHOP_DOWN 132
#define IDR_OPTIONS_NORMAL 140
#define IDR_OPTIONS_OVER 141
#define IDR_OPTIONS_DOWN 142
#define IDR_TOTRAY_NORMAL 150
#define IDR_TOTRAY_OVER 151
#define IDR_TOTRAY_DOWN 152
#define IDR_MINIMIZE_NORMAL 160
#define IDR_MINIMIZE_OVER 161
#define IDR_PANEL 200
#define IDR_SAVE_NORMAL 210
#define IDR_SAVE_OVER 211
#define IDR_SAVE_DOWN 212
#define IDR_EXIT_NORMAL 220
#define IDR_EXIT_OVER 221
#define IDR_EXIT_DOWN 222
