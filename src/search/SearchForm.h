#pragma once
// The fields of the search pages as plain values: the standard page (also the main window's
// search panel) and the advanced page of the search dialog. The windows copy their controls into
// it; the engine turns it into criteria rows and fills it back from a stored search.

#include "SearchCommand.h"

#include <QDate>
#include <QString>
#include <array>

namespace kestrum {

struct TSearchForm
{
    enum Page { StandardPage = 0, AdvancedPage = 1, NoPage = -1 };
    enum Type { AllTypes = 0, TextTypes = 1, OtherTypes = 2 };
    enum Scope { AllFields = 0, CustomFields = 1 };
    enum Location { AllFolders = 0, ChosenFolders = 1 };
    enum Read { ReadAny = 0, ExcludeRead = 1, ExcludeUnread = 2 };
    enum SizeMode { SizeAny = 0, SizeCustom = 1 };
    enum SizeDirection { AtLeast = 0, AtMost = 1 };
    enum LabelMode { LabelAny = 0, LabelInclude = 1, LabelExclude = 2 };
    // Items of the time boxes: 0 any time, 1 custom range, 2 yesterday .. 7 this month.
    enum Time { TimeAny = 0, TimeCustom = 1 };

    int page = StandardPage;

    // "一般搜索"
    QString stdWords;            // cbSStrStd
    QString stdExcludeWords;     // eExcludeStrStd
    bool stdContent = false;     // ckbStd: notes and content too

    // "高级搜索"
    int type = AllTypes;         // cbSrhType
    QString advWords;            // cbSStrAdv
    QString advExcludeWords;     // eExcludeStrAdv
    int scope = AllFields;       // cbSrhScopeAdv
    bool scopeTitle = false;     // ckbSrhTitle
    bool scopeNote = false;      // ckbSrhPostil
    bool scopeAuthor = false;    // ckbSrhAuthor
    bool scopeContent = false;   // ckbSrhContent
    int location = AllFolders;   // cbLocation
    QString folders;             // the chosen folders, comma-separated FDirID values
    QString from;                // eSrhFrom
    bool moreOptions = false;    // ckbSrhMore
    bool withinResults = false;  // ckbSrhResult
    int createdTime = TimeAny;   // cbSrhCrtTime
    QDate createdFirst, createdLast;    // dtpSrhCrtB, dtpSrhCrtE
    int modifiedTime = TimeAny;  // cbSrhModTime
    QDate modifiedFirst, modifiedLast;  // dtpSrhModB, dtpSrhModE
    int read = ReadAny;          // cbSrhRead
    int sizeMode = SizeAny;      // cbSrhSize
    int sizeDirection = AtLeast; // cbSrhSizeL
    int sizeKb = 0;              // eSrhSize
    int labelMode = LabelAny;    // cbSrhLabel
    std::array<bool, 11> labels{};   // clbSrhLabel: "无标签", "标签1" .. "标签10"

    bool operator==(const TSearchForm &) const = default;

    // The empty state of the dialog; the label marks and the chosen folders stay as they are.
    void resetDialog();
    // The label box changed: every mark is inverted, turning an include choice into the matching
    // exclude choice and back.
    void changeLabelMode(int mode);
};

// The parent a search is run within: the current saved search and its stored result.
struct TParentSearch
{
    int sid = 0;
    QStringList results;
};

// The kind's own rows of the working search (without name, memo and result), in the order they
// are stored. Kind 0 reads the standard page, kind 1 the advanced page; relative time ranges are
// recorded as of TODAY.
TSearchCommands workingSearchRows(int kind, const TSearchForm &form, const TParentSearch &parent,
                                  const QDate &today);

// The fields that show a stored search again: FORM is reset first, then filled from ROWS.
void editSearch(TSearchForm &form, const TSearchCommands &rows);

} // namespace kestrum
