#include "app/tooldispatch.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    if (const std::optional<int> status = ToolDispatch::runFromMain(argc, argv))
        return *status;
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Talvorandix"));
    label.show();
    return app.exec();
}
