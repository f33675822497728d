"""The service's web page in a real browser (Debian's chromium, headless):
pick a body and a face, type a caption, drag the face; the picture shown and
the one downloaded are byte for byte what POST /v1/compose answers for the
scene the page shows; the page fits a phone's width.

usage: page_test.py MUGSMITH_COMPOSE"""

import base64
import json
import os
import sys
import tempfile

from service_support import Service, compose, skip_unless_installed, wait_for

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


def browser(download_dir):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service as DriverService

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1100,900", "--no-first-run", "--no-default-browser-check",
                     "--disable-extensions", "--disable-background-networking"):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {
        "download.default_directory": download_dir,
        "download.prompt_for_download": False,
    })
    return webdriver.Chrome(service=DriverService(executable_path=CHROMEDRIVER), options=options)


def shown_scene(driver, want):
    """The scene of the picture on screen, once `want(scene)` holds for it
    and it is the scene the page holds now (the page draws the latest scene
    after any in flight)."""
    def settled():
        shown = driver.execute_script("return document.getElementById('preview').dataset.scene || null")
        wanted = driver.execute_script("return document.getElementById('scene-json').textContent")
        if shown and json.loads(shown) == json.loads(wanted) and want(json.loads(shown)):
            return shown
        return None
    return wait_for(settled, 20, "the picture of the page's scene")


def shown_bytes(driver):
    encoded = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch(document.getElementById('preview').src).then(r => r.arrayBuffer()).then(buffer => {
            let s = '';
            for (const b of new Uint8Array(buffer)) s += String.fromCharCode(b);
            done(btoa(s));
        }, e => done('failed: ' + e));
    """)
    assert not encoded.startswith("failed"), encoded
    return base64.b64decode(encoded)


def main(binary):
    skip_unless_installed(CHROMIUM, CHROMEDRIVER)
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By

    with tempfile.TemporaryDirectory() as downloads, Service(binary) as service:
        driver = browser(downloads)
        try:
            driver.set_script_timeout(20)
            driver.get("http://127.0.0.1:%d/" % service.port)
            body = wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#bodies button"), 10, "body thumbnails")[0]
            face = wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#faces button"), 10, "face thumbnails")[1]
            body_id, face_id = body.get_attribute("data-asset"), face.get_attribute("data-asset")
            body.click()
            face.click()
            driver.find_element(By.CSS_SELECTOR, '.caption[data-line="top"] .text').send_keys("我就静静地看着你 ok")
            driver.find_element(By.CSS_SELECTOR, '.caption[data-line="bottom"] .outline option[value="2"]').click()
            driver.find_element(By.CSS_SELECTOR, '.caption[data-line="bottom"] .text').send_keys("不说话")

            scene = json.loads(shown_scene(driver, lambda s: s.get("bottom", {}).get("text") == "不说话"))
            assert scene["body"]["asset"] == body_id, scene
            assert [f["asset"] for f in scene["faces"]] == [face_id], scene
            assert scene["top"]["text"] == "我就静静地看着你 ok", scene
            assert scene["bottom"]["outline"]["width"] == 2, scene
            served = compose(service.port, scene)
            shown = shown_bytes(driver)
            assert served[:3] == b"\xff\xd8\xff", "not a JPEG"
            assert shown == served, "the picture shown differs from POST /v1/compose's"

            driver.find_element(By.ID, "download").click()
            downloaded = os.path.join(downloads, "mugsmith.jpg")
            wait_for(lambda: os.path.exists(downloaded) and os.path.getsize(downloaded) == len(served),
                     10, "the downloaded picture")
            with open(downloaded, "rb") as f:
                assert f.read() == served, "the downloaded picture differs from POST /v1/compose's"

            # Dragging the face moves it in the scene by as much as the pointer
            # went (scaled from screen to canvas), and the picture follows.
            handle = driver.find_element(By.CSS_SELECTOR, "#handles .handle.selected")
            scale = 400 / driver.execute_script("return document.getElementById('canvas').clientWidth")
            ActionChains(driver).drag_and_drop_by_offset(handle, 50, 30).perform()
            moved = json.loads(shown_scene(driver, lambda s: s["faces"][0]["x"] != scene["faces"][0]["x"]))
            dx = moved["faces"][0]["x"] - scene["faces"][0]["x"]
            dy = moved["faces"][0]["y"] - scene["faces"][0]["y"]
            assert abs(dx - 50 * scale) <= 2 and abs(dy - 30 * scale) <= 2, (dx, dy, scale)
            served_moved = compose(service.port, moved)
            assert served_moved != served, "the moved face did not change the picture"
            assert shown_bytes(driver) == served_moved, "the picture shown after the drag differs"

            # The zoom slider: the face grows about its centre.
            driver.execute_script("""
                const zoom = document.getElementById('zoom');
                zoom.value = String(Number(zoom.value) * 2);
                zoom.dispatchEvent(new Event('input'));""")
            zoomed = json.loads(shown_scene(driver, lambda s: s["faces"][0]["zoom"] != moved["faces"][0]["zoom"]))
            assert abs(zoomed["faces"][0]["zoom"] - 2 * moved["faces"][0]["zoom"]) < 0.02, zoomed
            assert shown_bytes(driver) == compose(service.port, zoomed)

            # A phone's width: one column, nothing wider than the screen.
            driver.set_window_size(390, 844)
            wait_for(lambda: driver.execute_script(
                "return document.documentElement.scrollWidth <= window.innerWidth"), 5, "the page to fit a phone")
            width = driver.execute_script("return document.getElementById('canvas').getBoundingClientRect().width")
            inner = driver.execute_script("return window.innerWidth")
            assert width <= inner and width >= inner * 0.8, (width, inner)
            errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
            assert not errors, errors
        finally:
            driver.quit()
    print("page: ok")


if __name__ == "__main__":
    main(sys.argv[1])  # the README argument is the nginx test's
