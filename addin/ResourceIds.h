#pragma once

// Ids of the add-in's resources (string table, dialog templates, controls,
// icon) and of its help topics.

#include "platform/ui/UiWindows.h"

// Strings.
constexpr UINT IDS_PROGRESS_CAPTION = 202;
constexpr UINT IDS_NO_CURRENT_MODEL = 301;
constexpr UINT IDS_SAVE_FAILED = 302;
constexpr UINT IDS_WRONG_MODE = 303;
constexpr UINT IDS_NO_PART_TO_PUBLISH = 304;
constexpr UINT IDS_FEATURE_VISIT_FAILED = 305;
constexpr UINT IDS_PUBLISH_2D_FAILED = 306;
constexpr UINT IDS_READ_ONLY_TARGET = 307;
constexpr UINT IDS_ROAD_NOT_AVAILABLE = 308;
constexpr UINT IDS_PUBLISH_3D_FAILED = 309;

// Dialog templates.
constexpr UINT IDD_PROGRESS = 103;
constexpr UINT IDD_DRAWING_OPTIONS = 104;
constexpr UINT IDD_SAVE_CHILD = 129;
constexpr UINT IDD_MODEL_OPTIONS = 130;

// Controls.
constexpr int IDC_HELP_BUTTON = 1001;
constexpr int IDC_SHEET_CHOICE = 1002;
constexpr int IDC_PROGRESS_BAR = 1003;
constexpr int IDC_PERCENT = 1004;
constexpr int IDC_OPTIONS = 1005;
constexpr int IDC_CHECK_A = 1006;
constexpr int IDC_CHECK_B = 1007;
constexpr int IDC_QUALITY = 1008;
constexpr int IDC_PASSWORD_CHECK = 1011;
constexpr int IDC_PASSWORD = 1012;
constexpr int IDC_OPEN_AFTER = 1013;

// Icons.
constexpr UINT IDI_HELP = 8003;

// Help topics.
constexpr UINT kHelpModelOptions = 10001;
constexpr UINT kHelpDrawingOptions = 10002;
constexpr UINT kHelpSaveDialog = 10003;

// Caption of every message of the add-in.
constexpr const char16_t* kMessageCaption = u"Publish RVX";
