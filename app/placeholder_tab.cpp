/*
 * Fills a page with one centred label saying that the named feature is not available yet.
 */
#include "app/placeholder_tab.h"

#include <QLabel>
#include <QVBoxLayout>

namespace sondeck {

PlaceholderTab::PlaceholderTab(const QString& what, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    // The label is a child of the page and is deleted with it.
    note_ = new QLabel(what + QStringLiteral("\n\nNot available in this version of Sondeck yet."), this);
    note_->setAlignment(Qt::AlignCenter);
    note_->setWordWrap(true);
    note_->setEnabled(false);  // greyed: nothing to operate here
    layout->addWidget(note_);
}

QString PlaceholderTab::noteText() const
{
    return note_->text();
}

}  // namespace sondeck
