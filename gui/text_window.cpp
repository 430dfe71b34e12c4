/*
 * Builds a dialog around one read-only view, which also holds the text: setText() fills it, and
 * text() and the Copy button read it back.
 */
#include "gui/text_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sondeck {

TextWindow::TextWindow(const QString& title, const QString& text, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    view_ = new QPlainTextEdit(this);
    view_->setObjectName(QStringLiteral("text"));
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(view_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* copy = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copy"));
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("close"));
    layout->addWidget(buttons);
    // Copies the whole text, whatever is selected.
    connect(copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(view_->toPlainText()); });
    // The button box's own rejected signal is not connected, so this connection is what makes
    // Close work.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Needs view_ to exist, since setText() writes straight to it.
    setText(text);
    resize(520, 380);
}

void TextWindow::setText(const QString& text)
{
    view_->setPlainText(text);
}

QString TextWindow::text() const
{
    return view_->toPlainText();
}

}  // namespace sondeck
