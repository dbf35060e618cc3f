#pragma once
// Mendle's window "Update Cabinet": the old cabinet's name, a browse button and "Update", which
// asks for the new cabinet's name and runs the migration with the progress window.

#include <QWidget>

class QLineEdit;

namespace kestrum {

class UpdateCabinetWindow : public QWidget
{
    Q_OBJECT
public:
    explicit UpdateCabinetWindow(QWidget *parent = nullptr);

private Q_SLOTS:
    void browse();
    void update();

private:
    QLineEdit *m_cabinet;
};

} // namespace kestrum
