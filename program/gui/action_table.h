// The main window's one action table: every menu, menu item, toolbar button and button-menu entry, with
// its caption or tooltip, shortcut, image, style, the enabling item that governs it and its handler. The
// menus and Toolbar1 are both built from it.
#pragma once

#include <optional>
#include <span>

#include <QIcon>

#include "core/enabling.h"

namespace program {

class MDI_KORB;

enum class ActionKind {
    Menu,            // a menu or submenu: name, parent ("" for the menu bar), caption
    Item,            // a menu item
    Separator,       // a menu separator (named, as the menu's design names it)
    Button,          // a toolbar button: name is its key, caption its tooltip
    ButtonSeparator, // a toolbar separator
    ButtonMenuItem,  // an entry of a dropdown button's menu: name is its key, parent the button's key
};

enum class ButtonStyle { Plain, Check, Group, Dropdown };

struct ActionEntry {
    ActionKind kind;
    const char* name;
    const char* parent;
    const char* caption;
    const char* shortcut = "";
    std::optional<EnableItem> enabling = std::nullopt;
    void (MDI_KORB::*handler)() = nullptr;  // menu items; buttons dispatch by key
    int image = 0;                          // toolbar image index (1-based), 0 for none
    ButtonStyle style = ButtonStyle::Plain;
    bool neverEnabled = false;  // items of the design that no code ever makes available
    bool checked = false;       // the design's check mark
};

std::span<const ActionEntry> actionTable();

// ImageList1: 15 images of 16 x 16 pixels, 1-based (the toolbar's and the script grid's pictures).
QIcon imageListIcon(int image);

}  // namespace program
