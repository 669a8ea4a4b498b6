import QtQuick 2.4
import QtQuick.Window 2.2
import QtTest 1.0
import "qrc:/qml"

// The editor's drafts with the real main window, note manager and draft store: a draft
// that an earlier run left is offered at start and restored, typing keeps a draft, and
// finishing or discarding the note removes it.
Item {
    id: root
    width: 200
    height: 200

    Window {
        id: window
        width: 800
        height: 600
        visible: true
    }

    SignalSpy {
        id: savedSpy
        target: noteMgt
        signalName: "noteSaved"
    }

    SignalSpy {
        id: versionSpy
        target: noteMgt
        signalName: "noteVersionRead"
    }

    TestCase {
        id: testCase
        name: "Drafts"
        when: windowShown

        property var main: null
        property var editor: null
        property string strLeftId: ""

        function initTestCase() {
            settings.withTitle = true
            // Kelpo stopped while this note was being written ...
            strLeftId = drafts.write("", { "content": "<p>typed before Kelpo stopped</p>",
                                           "title": "Unfinished",
                                           "set_at": "2026-12-10",
                                           "uuid": "",
                                           "opened_at": "",
                                           "opened_md5": "" })
            verify(strLeftId !== "", drafts.lastError)
            // ... and starts again.
            qmlTestSetup.restartDrafts()
            compare(drafts.leftOver, [strLeftId])
            var component = Qt.createComponent("qrc:/qml/main.qml")
            compare(component.status, Component.Ready, component.errorString())
            main = component.createObject(window.contentItem, { "width": 800, "height": 600 })
            verify(main)
            editor = main.getView("noteEditView")
            window.requestActivate()
            tryCompare(window, "active", true)
        }

        function cleanupTestCase() {
            if (main)
                main.destroy()
        }

        function init() {
            savedSpy.clear()
        }

        function cleanup() {
            while (main.stackView.depth > 1)
                main.stackView.pop({ "immediate": true })
            tryCompare(main.stackView, "busy", false)
        }

        function child(item, strName) {
            var obj = findChild(item, strName)
            verify(obj, strName)
            return obj
        }

        function waitForView(view) {
            tryVerify(function () {
                return main.stackView.currentItem === view && !main.stackView.busy
            }, 5000, "view was not shown")
            waitForRendering(view)
        }

        function typeText(strText) {
            for (var i = 0; i < strText.length; i++)
                keyClick(strText.charAt(i))
        }

        function plainText() {
            return editor.textArea.getText(0, editor.textArea.length)
        }

        // The only draft there, waited for; null when none came.
        function waitForDraft() {
            tryVerify(function () { return drafts.ids().length === 1 }, 20000,
                      "no draft was written")
            return drafts.read(drafts.ids()[0])
        }

        function test_1_draftLeftIsOfferedAndRestored() {
            tryCompare(main.draftOffer, "visible", true)
            mouseClick(main.draftOffer.okButton)
            waitForView(editor)
            compare(plainText(), "typed before Kelpo stopped")
            compare(editor.title, "Unfinished")
            compare(editor.date, "2026-12-10")
            // Open in the editor, it is still only a draft.
            compare(savedSpy.count, 0)
            compare(drafts.ids(), [strLeftId])

            mouseClick(child(editor, "btnFinish"))
            tryCompare(savedSpy, "count", 1, 10000)
            var note = savedSpy.signalArguments[0][1]
            verify(String(note["content"]).indexOf("typed before Kelpo stopped") >= 0,
                   note["content"])
            compare(note["title"], "Unfinished")
            tryCompare(main.stackView, "currentItem", main.noteView)
            compare(drafts.ids(), [])
        }

        function test_2_typingKeepsADraft() {
            main.addNote(new Date(2026, 11, 11))
            waitForView(editor)
            typeText("kelp")
            var draft = waitForDraft()
            compare(draft["content"].indexOf("kelp") >= 0, true, draft["content"])
            compare(draft["set_at"], "2026-12-11")
            compare(draft["uuid"], "")
            // Typing on writes the same draft again.
            typeText(" forest")
            tryVerify(function () {
                return drafts.read(drafts.ids()[0])["content"].indexOf("kelp forest") >= 0
            }, 20000, "the draft did not follow the typing")
            compare(drafts.ids().length, 1)

            mouseClick(child(editor, "btnFinish"))
            tryCompare(savedSpy, "count", 1, 10000)
            tryCompare(main.stackView, "currentItem", main.noteView)
            compare(drafts.ids(), [])
        }

        function test_3_discardRemovesTheDraft() {
            main.addNote(new Date(2026, 11, 12))
            waitForView(editor)
            typeText("thrown away")
            waitForDraft()
            mouseClick(child(editor, "btnCancel"))
            tryCompare(editor.discardFrame, "visible", true)
            mouseClick(editor.discardFrame.okButton)
            tryCompare(main.stackView, "currentItem", main.noteView)
            compare(drafts.ids(), [])
            compare(savedSpy.count, 0)
        }

        // The note was changed after its draft was written (the draft names an earlier
        // version): the draft opens as a note of its own, and the note keeps its text.
        function test_4_draftOfAChangedNoteIsANoteOfItsOwn() {
            var strUuid = noteMgt.saveNoteItem({ "uuid": "", "set_at": "2026-12-14",
                                                 "content": "<p>written later</p>" })
            tryCompare(savedSpy, "count", 1, 10000)
            var strId = drafts.write("", { "content": "<p>draft of before</p>",
                                           "title": "",
                                           "set_at": "2026-12-14",
                                           "uuid": strUuid,
                                           "opened_at": "2026-12-01 10:00:00",
                                           "opened_md5": "" })
            verify(strId !== "", drafts.lastError)
            qmlTestSetup.restartDrafts()
            main.offerDrafts()
            tryCompare(main.draftOffer, "visible", true)
            mouseClick(main.draftOffer.okButton)
            waitForView(editor)
            compare(plainText(), "draft of before")
            compare(editor.uuid, "")

            savedSpy.clear()
            mouseClick(child(editor, "btnFinish"))
            tryCompare(savedSpy, "count", 1, 10000)
            verify(savedSpy.signalArguments[0][0] !== strUuid)
            tryCompare(main.stackView, "currentItem", main.noteView)
            compare(drafts.ids(), [])
            versionSpy.clear()
            noteMgt.readNoteVersion(strUuid)
            tryCompare(versionSpy, "count", 1, 10000)
            var note = versionSpy.signalArguments[0][1]
            verify(String(note["content"]).indexOf("written later") >= 0, note["content"])
        }
    }
}
