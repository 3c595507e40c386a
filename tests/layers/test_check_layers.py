#!/usr/bin/env python3
"""The layer check on small trees: which edges it allows, and how it names an upward one."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-layers.py")
LIBS = {"app": "app", "engine": "engine", "view": "view", "annot": "feature", "edit": "feature",
        "doctab": "doctab", "program": "program"}


def make_tree(root, includes=(), links=(), without_layer=()):
    """includes: (folder, included folder); links: (folder, library); folder "main" is src/."""
    os.makedirs(os.path.join(root, "platform"))
    os.makedirs(os.path.join(root, "scripts"))
    for folder, layer in LIBS.items():
        os.makedirs(os.path.join(root, "src", folder))
        libs = " ".join(lib for src, lib in links if src == folder)
        layer_arg = "" if folder in without_layer else f" LAYER {layer}"
        with open(os.path.join(root, "src", folder, "CMakeLists.txt"), "w") as f:
            f.write(f"orv_add_library(orv_{folder}{layer_arg} LIBS {libs} Qt6::Core)\n")
    with open(os.path.join(root, "src", "CMakeLists.txt"), "w") as f:
        libs = " ".join(lib for src, lib in links if src == "main")
        f.write(f"add_executable(orvendel main.cpp)\ntarget_link_libraries(orvendel PRIVATE {libs})\n")
    for n, (src, dst) in enumerate(includes):
        path = os.path.join(root, "src", "main.cpp") if src == "main" else os.path.join(root, "src", src, f"F{n}.cpp")
        with open(path, "a") as f:
            f.write(f'#include "{dst}/Thing.h"\n')


def run_check(root):
    done = subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True)
    return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_include_edges(self):
        cases = [  # from, to, allowed
            ("engine", "app", True),
            ("engine", "engine", True),
            ("engine", "ravelith", True),
            ("app", "engine", False),
            ("engine", "view", False),
            ("view", "annot", False),
            ("annot", "edit", False),
            ("annot", "view", True),
            ("doctab", "annot", True),
            ("program", "doctab", True),
            ("doctab", "program", False),
            ("main", "program", True),
        ]
        for src, dst, allowed in cases:
            with self.subTest(src=src, dst=dst), tempfile.TemporaryDirectory() as root:
                make_tree(root, includes=[(src, dst)])
                code, out = run_check(root)
                self.assertEqual(code == 0, allowed, out)

    def test_link_edges(self):
        cases = [("engine", "orv_app", True), ("engine", "orv_view", False), ("app", "orv_engine", False),
                 ("edit", "orv_annot", False), ("main", "orv_program", True)]
        for src, lib, allowed in cases:
            with self.subTest(src=src, lib=lib), tempfile.TemporaryDirectory() as root:
                make_tree(root, links=[(src, lib)])
                code, out = run_check(root)
                self.assertEqual(code == 0, allowed, out)

    def test_upward_edge_is_named_where_it_is(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, includes=[("view", "view"), ("engine", "view")], links=[("engine", "orv_annot")])
            code, out = run_check(root)
            self.assertEqual(code, 1)
            self.assertIn("include src/engine/F1.cpp -> view (src/engine/F1.cpp:1)", out)
            self.assertIn("link src/engine/CMakeLists.txt -> orv_annot", out)
            self.assertIn("2 upward dependencies", out)

    def test_library_without_layer_fails(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, without_layer=["view"])
            code, out = run_check(root)
            self.assertEqual(code, 1)
            self.assertIn("src/view adds a library without a LAYER", out)

    def test_forbidden_uses(self):
        cases = [  # folder, file text, allowed
            ("widgets", '#include "engine/DocBusinessController.h"\n', False),
            ("widgets", '#include "engine/DocumentPropertiesAccess.h"\n', True),
            ("view", '#include "engine/DocBusinessController.h"\n', True),
            ("engine", "QEventLoop loop;\nloop.exec();\n", False),
            ("engine", "QCoreApplication::sendPostedEvents(this);\n", False),
            ("engine", "#include <QEventLoop>\n", False),
            ("view", "QCoreApplication::sendPostedEvents(this);\n", True),
            ("engine", "QTimer::singleShot(0, this, go);\n", True),
        ]
        for folder, text, allowed in cases:
            with self.subTest(folder=folder, text=text), tempfile.TemporaryDirectory() as root:
                make_tree(root)
                os.makedirs(os.path.join(root, "src", folder), exist_ok=True)
                with open(os.path.join(root, "src", folder, "Thing.cpp"), "w") as f:
                    f.write(text)
                code, out = run_check(root)
                self.assertEqual(code == 0, allowed, out)
                if not allowed:
                    self.assertIn(f"src/{folder}/Thing.cpp:", out)

    def test_nested_loops_only_where_the_list_allows(self):
        cases = [  # file, text, allow-list lines, passes, expected in the output
            ("src/view/Wait.cpp", "QEventLoop loop;\nloop.exec();\n", [], False, "src/view/Wait.cpp:1 runs a nested"),
            ("platform/net/Wait.cpp", "\n  qApp->processEvents();\n", [], False, "platform/net/Wait.cpp:2 runs"),
            ("src/doctab/Ask.cpp", 'DialogMgr::execMessage(t, x, 1, 0x300);\n', [], False, "(DialogMgr::execMessage)"),
            ("src/annot/Ask.cpp", "DialogMgr::exec(box, 0x900);\n", [], False, "(DialogMgr::exec)"),
            ("src/widgets/Run.cpp", "return content->eventLoop().exec();\n", [], False, "(eventLoop())"),
            ("src/doctab/Ask.cpp", "DialogMgr::showMessage(t, x, 1, 0x300);\nmenu->exec(at);\n", [], True, ""),
            ("src/doctab/Ask.cpp", "// no QEventLoop here: DialogMgr::exec( is gone\n", [], True, ""),
            ("src/view/Wait.cpp", "QEventLoop loop;\n", ["# why it stays", "src/view/Wait.cpp  # the view's wait"], True, ""),
            ("src/view/Other.cpp", "int x;\n", ["src/view/Wait.cpp  # gone"], False,
             "names src/view/Wait.cpp, which runs no nested event loop"),
        ]
        for rel, text, listed, passes, expected in cases:
            with self.subTest(file=rel, text=text, listed=listed), tempfile.TemporaryDirectory() as root:
                make_tree(root)
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                with open(os.path.join(root, rel), "w") as f:
                    f.write(text)
                with open(os.path.join(root, "scripts", "nested-loops-allowed.txt"), "w") as f:
                    f.write("\n".join(listed) + "\n")
                code, out = run_check(root)
                self.assertEqual(code == 0, passes, out)
                self.assertIn(expected, out)

    def test_engine_names_no_class_of_a_layer_above(self):
        headers = {"doctab/DocTabPage.h": "class DocTabPage final : public QWidget {\n    struct Request {};\n};\n",
                   "app/ModeType.h": "enum class ModeType { Read };\nclass ModeType2 {};\n",
                   "app/Clock.h": "class Clock {};\n"}
        cases = [  # engine file text, allowed
            ("class DocTabPage;\nvoid bind(DocTabPage* tab);\n", False),
            ("QSharedPointer<DocTabPage> tab;\n", False),
            ("// shown in a DocTabPage\n/* DocTabPage */\n", True),
            ("Clock clock;\n", True),
            ("struct Request { int id; };\n", True),
        ]
        for text, allowed in cases:
            with self.subTest(text=text), tempfile.TemporaryDirectory() as root:
                make_tree(root)
                for name, body in headers.items():
                    with open(os.path.join(root, "src", name), "w") as f:
                        f.write(body)
                with open(os.path.join(root, "src", "engine", "Thing.cpp"), "w") as f:
                    f.write(text)
                code, out = run_check(root)
                self.assertEqual(code == 0, allowed, out)
                if not allowed:
                    self.assertIn("src/engine/Thing.cpp:1 names DocTabPage (defined in doctab, above it)", out)

    def test_library_in_a_subfolder_takes_its_folders_layer(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, links=[("annot", "orv_editparts"), ("doctab", "orv_editparts")])
            os.makedirs(os.path.join(root, "src", "edit", "parts"))
            with open(os.path.join(root, "src", "edit", "parts", "CMakeLists.txt"), "w") as f:
                f.write("add_library(orv_editparts STATIC A.cpp)\n")
            code, out = run_check(root)
            self.assertEqual(code, 1)
            self.assertIn("link src/annot/CMakeLists.txt -> orv_editparts", out)
            self.assertIn("1 upward dependencies", out)

if __name__ == "__main__":
    unittest.main()
