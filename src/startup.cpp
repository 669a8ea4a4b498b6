#include "startup.h"

#include "fittedimages.h"
#include "iconprovider.h"
#include "kelpolog.h"
#include "notelistmodel.h"
#include "notemgt.h"
#include "notepictures.h"
#include "settings.h"
#include "syncstatus.h"
#include "textformat.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QOpenGLContext>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickView>
#include <QThread>
#include <QTranslator>

#include <memory>

namespace Startup {

QString langKey(const QString &strLocaleName)
{
    return strLocaleName.toLower();
}

bool installTranslation(QCoreApplication &app, QTranslator &translator, const QString &strLangKey)
{
    if (!translator.load(QStringLiteral("kelpo_") + strLangKey, QStringLiteral(":/"))) {
        if (translator.load(QStringLiteral(":/kelpo_plurals_en.qm")))
            app.installTranslator(&translator);
        return false;
    }
    app.installTranslator(&translator);
    return true;
}

std::vector<std::unique_ptr<QTranslator>> installQtTranslations(QCoreApplication &app,
                                                                const QLocale &locale)
{
    std::vector<std::unique_ptr<QTranslator>> lstTranslators;
    // "qt" brings qtbase's texts with it; Qt Quick's dialogs have catalogues of their own.
    for (const char *pCatalogue : {"qt", "qtdeclarative", "qtquickcontrols"}) {
        auto pTranslator = std::make_unique<QTranslator>();
        if (!pTranslator->load(locale,
                               QLatin1String(pCatalogue),
                               QStringLiteral("_"),
                               QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
            continue;
        app.installTranslator(pTranslator.get());
        lstTranslators.push_back(std::move(pTranslator));
    }
    return lstTranslators;
}

void applyLocale(CSettings &settings, const QString &strLangKey)
{
    settings.setLang(strLangKey);
    settings.setShowLunar(strLangKey == QLatin1String("zh_cn"));
}

void registerTypes()
{
    qmlRegisterType<CNoteMgt>("NoteMgt", 1, 0, "NoteMgt");
    qmlRegisterType<CSettings>("NoteMgt", 1, 0, "Settings");
    // The editor's bold, italic and lists.
    qmlRegisterType<CTextFormat>("NoteMgt", 1, 0, "TextFormat");
    // Pictures no wider than the editor's text.
    qmlRegisterType<CFittedImages>("NoteMgt", 1, 0, "FittedImages");
    qmlRegisterType<CNotePictures>("NoteMgt", 1, 0, "NotePictures");
    qmlRegisterType<CNoteListModel>("NoteMgt", 1, 0, "NoteListModel");
    // The sync state shown in the main view (noteMgt.syncStatus).
    qmlRegisterType<CSyncStatus>("NoteMgt", 1, 0, "SyncStatus");
}

std::unique_ptr<QThread> loadGraphicsDriver()
{
    // Only where the window draws with OpenGL on a desktop's display server; the offscreen
    // and software paths have no driver to load.
    const QString strPlatform = QGuiApplication::platformName();
    if (strPlatform != QLatin1String("xcb") && !strPlatform.startsWith(QLatin1String("wayland")))
        return nullptr;
    const QByteArray baBackend = qgetenv("QT_QUICK_BACKEND").isEmpty()
                                     ? qgetenv("QMLSCENE_DEVICE")
                                     : qgetenv("QT_QUICK_BACKEND");
    if (!baBackend.isEmpty() && baBackend != "opengl")
        return nullptr;
    // A context made and dropped: the driver stays loaded for the display.
    std::unique_ptr<QThread> pThread(QThread::create([] {
        QOpenGLContext context;
        context.create();
    }));
    pThread->setObjectName(QStringLiteral("GraphicsDriver"));
    pThread->start();
    return pThread;
}

void limitTextureAtlas()
{
    // Qt Quick keeps small pictures (the icons) in one texture the size of the window,
    // rounded up to a power of two: 4 MB for a window of 1024 x 768, 16 MB on a full HD
    // screen, all of it cleared before the first frame for a few icons. A quarter of a
    // megapixel holds every icon of the views and small pictures; larger ones get
    // textures of their own as before.
    for (const char *pName : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"})
        if (!qEnvironmentVariableIsSet(pName))
            qputenv(pName, "512");
}

void addImageProviders(QQmlEngine &engine)
{
    if (!engine.imageProvider(QStringLiteral("icon")))
        engine.addImageProvider(QStringLiteral("icon"), new CIconProvider);
}

std::unique_ptr<QQuickView> createWindow(CNoteMgt &noteMgt,
                                         CSettings &settings,
                                         const QList<QPair<QString, QObject *>> &lstExtra)
{
    limitTextureAtlas();
    const QUrl url(QStringLiteral("qrc:/qml/main.qml"));
    auto *pEngine = new QQmlEngine;
    addImageProviders(*pEngine);
    for (const auto &extra : lstExtra)
        pEngine->rootContext()->setContextProperty(extra.first, extra.second);
    pEngine->rootContext()->setContextProperty(QStringLiteral("noteMgt"), &noteMgt);
    pEngine->rootContext()->setContextProperty(QStringLiteral("settings"), &settings);
    // The views are read and made before the window, while another thread loads the
    // graphics driver that the window will need; the window then waits only for what is
    // left of it. Loading a library waits for any other library being loaded, so Qt
    // Quick's module, which the views import, is loaded before the driver.
    QQmlComponent module(pEngine);
    module.setData("import QtQuick 2.0\nQtObject {}", QUrl());
    std::unique_ptr<QThread> pDriver = loadGraphicsDriver();
    auto *pComponent = new QQmlComponent(pEngine, url);
    QObject *pRoot = pComponent->create();
    if (!pRoot) {
        const QList<QQmlError> lstErrors = pComponent->errors();
        for (const QQmlError &error : lstErrors)
            qCWarning(lcApp).nospace() << error;
    }
    if (pDriver)
        pDriver->wait();
    auto pView = std::make_unique<QQuickView>(pEngine, nullptr);
    // The engine and the component go with the window, as those a window makes itself.
    pEngine->setParent(pView.get());
    pComponent->setParent(pView.get());
    pView->setContent(url, pComponent, pRoot);
    pView->setResizeMode(QQuickView::SizeRootObjectToView);
    pView->setTitle(QStringLiteral("Kelpo"));
    // The icon is drawn from its SVG at several sizes: done once the first frame is on
    // screen, so that it does not hold the window back.
    QQuickView *pWindow = pView.get();
    auto pConnection = std::make_shared<QMetaObject::Connection>();
    *pConnection = QObject::connect(
        pWindow,
        &QQuickWindow::frameSwapped,
        pWindow,
        [pWindow, pConnection] {
            QObject::disconnect(*pConnection);
            pWindow->setIcon(QIcon(QStringLiteral(":/kelpo.svg")));
        },
        Qt::QueuedConnection);
    QObject::connect(pView->engine(),
                     &QQmlEngine::quit,
                     QCoreApplication::instance(),
                     &QCoreApplication::quit);
    return pView;
}

} // namespace Startup
