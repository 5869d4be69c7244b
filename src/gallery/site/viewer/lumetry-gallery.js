/* Opens the thumbnails of a Lumetry gallery in PhotoSwipe: swipe, pinch zoom and the keyboard,
   with the focus kept inside the viewer and given back to the thumbnail on close. Where this
   does not run, each thumbnail is still a plain link to its medium copy.
   Each photo has an address: index.html#ID, ID its link's id. The address follows the photo
   shown, an address that names a photo opens the viewer on it, and Back closes the viewer.
   A slideshow (the play button, or Space or P) shows each photo for the seconds the gallery
   sets (data-slideshow-seconds), waits while the visitor holds or zooms the photo, and stops at
   the last one. Full screen (the button, or F) where the browser allows it.
   An album split over several pages is walked as one: past the last photo of a page the viewer
   goes on at the first photo of the next page, and back before the first to the last of the
   previous one. The page to open at comes in the address: #view=first or #view=last. */
(function () {
  'use strict';
  if (typeof window.PhotoSwipeLightbox !== 'function' || typeof window.PhotoSwipe !== 'function') {
    return;
  }
  var photos = document.querySelector('ul.gallery');
  if (!photos) return;
  var links = Array.prototype.slice.call(photos.querySelectorAll('a'));
  var pages = document.querySelector('nav.pages');
  var previous = pages && pages.querySelector('a[rel="prev"]');
  var next = pages && pages.querySelector('a[rel="next"]');
  // A turn slide before the photos when there is a page before, and one after them when there
  // is a page after.
  var before = previous ? 1 : 0;
  var turns = before + (next ? 1 : 0);
  var seconds = parseInt(photos.getAttribute('data-slideshow-seconds'), 10);
  if (!(seconds >= 1)) seconds = 4;

  var still = window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  var lightbox = new window.PhotoSwipeLightbox({
    gallery: photos,
    children: 'a',
    pswpModule: window.PhotoSwipe,
    // Nothing of the page shows through behind the photo.
    bgOpacity: 1,
    showHideAnimationType: still ? 'none' : 'zoom',
    showAnimationDuration: still ? 0 : 333,
    hideAnimationDuration: still ? 0 : 333,
    zoomAnimationDuration: still ? 0 : 333,
    returnFocus: true,
    trapFocus: true,
    // Going round from the last photo to the first would skip the pages between.
    loop: turns === 0
  });

  function turnSlide(link, label, view) {
    var slide = document.createElement('div');
    slide.className = 'pswp-page-turn';
    slide.style.cssText = 'display:flex;align-items:center;justify-content:center;height:100%;' +
      'font-size:1.25rem';
    var anchor = document.createElement('a');
    anchor.href = link.href;
    anchor.textContent = label;
    anchor.style.color = '#fff';
    slide.appendChild(anchor);
    return { type: 'html', html: slide.outerHTML, turnTo: link.href + view };
  }

  // The format the browser chose for the thumbnail, from the <source> whose candidate it shows:
  // 'avif', 'webp', or '' for the JPEG copies. A thumbnail not loaded yet (a lazy one, below the
  // screen) has chosen nothing: any thumbnail that has tells what this browser takes.
  function chosenFormat(image) {
    if (image && !image.currentSrc) {
      var shownOnes = photos.querySelectorAll('picture img');
      for (var k = 0; k < shownOnes.length; ++k) {
        if (shownOnes[k].currentSrc) return chosenFormat(shownOnes[k]);
      }
    }
    var shown = image && image.currentSrc;
    var picture = image && image.parentNode;
    if (!shown || !picture || picture.nodeName !== 'PICTURE') return '';
    var sources = picture.querySelectorAll('source');
    for (var i = 0; i < sources.length; ++i) {
      var candidates = (sources[i].getAttribute('srcset') || '').split(',');
      for (var j = 0; j < candidates.length; ++j) {
        var address = candidates[j].trim().split(/\s+/)[0];
        if (address && new URL(address, document.baseURI).href === shown) {
          return (sources[i].getAttribute('type') || '').replace('image/', '');
        }
      }
    }
    return '';
  }

  function photoData(link) {
    var image = link.querySelector('img');
    var width = parseInt(link.getAttribute('data-pswp-width'), 10) || 0;
    var height = parseInt(link.getAttribute('data-pswp-height'), 10) || 0;
    // The medium copies in the thumbnail's format, each with its width: the viewer gives the
    // browser the size it shows the photo at, and the browser takes the copy the screen needs.
    var format = chosenFormat(image);
    var srcset = (format && link.getAttribute('data-' + format + '-srcset')) ||
      link.getAttribute('data-pswp-srcset') || undefined;
    return {
      element: link,
      src: link.href,
      srcset: srcset,
      width: width,
      height: height,
      w: width,
      h: height,
      msrc: image ? image.currentSrc || image.src : undefined,
      alt: image ? image.getAttribute('alt') || '' : ''
    };
  }

  lightbox.addFilter('itemData', function (data, index) {
    if (previous && index === 0) return turnSlide(previous, 'Previous page', '#view=last');
    if (next && index === links.length + before) return turnSlide(next, 'Next page', '#view=first');
    return links[index - before] ? photoData(links[index - before]) : data;
  });
  if (turns > 0) {
    lightbox.addFilter('numItems', function () {
      return links.length + turns;
    });
    lightbox.addFilter('clickedIndex', function (index) {
      return index < 0 ? index : index + before;
    });
    lightbox.on('change', function () {
      var slide = lightbox.pswp.currSlide;
      var target = slide && slide.data && slide.data.turnTo;
      if (target) window.location.href = target;
    });
  }

  // --- The address of the photo shown ---

  // The photo an address names by its fragment (as the page writes it, or decoded), or -1.
  function photoNamed(hash) {
    var id = hash.replace(/^#/, '');
    if (!id) return -1;
    var decoded = id;
    try {
      decoded = decodeURIComponent(id);
    } catch (malformed) {
      // A fragment that is not percent-encoded text names no photo but by its own characters.
    }
    for (var i = 0; i < links.length; ++i) {
      if (links[i].id === id || links[i].id === decoded) return i;
      try {
        if (decodeURIComponent(links[i].id) === decoded) return i;
      } catch (never) {
        // Our ids are percent-encoded text.
      }
    }
    return -1;
  }

  // The viewer's entry in the browser's history is the current one: Back leaves it, and
  // closing the viewer goes back from it.
  var ownEntry = false;
  var closing = false;

  function setAddress(hash, push) {
    var url = window.location.pathname + window.location.search + hash;
    try {
      if (push) {
        window.history.pushState({ lumetryViewer: true }, '', url);
      } else {
        window.history.replaceState(ownEntry ? { lumetryViewer: true } : null, '', url);
      }
      return true;
    } catch (refused) {
      // Some browsers refuse it for a page opened from the disk; the viewer works without.
      return false;
    }
  }

  function followPhoto() {
    var pswp = lightbox.pswp;
    var link = pswp && pswp.currSlide && pswp.currSlide.data && pswp.currSlide.data.element;
    if (!link || !link.id || closing) return;
    if (ownEntry) {
      setAddress('#' + link.id, false);
    } else {
      ownEntry = setAddress('#' + link.id, true);
    }
  }

  function openAt(index) {
    closing = false;
    lightbox.loadAndOpen(before + index, { gallery: photos });
  }

  window.addEventListener('popstate', function () {
    var index = photoNamed(window.location.hash);
    var pswp = lightbox.pswp;
    if (pswp && !closing) {
      if (index < 0) {
        ownEntry = false;
        pswp.close();
      } else if (pswp.currIndex !== before + index) {
        pswp.goTo(before + index);
      }
    } else if (!pswp && index >= 0) {
      ownEntry = !!(window.history.state && window.history.state.lumetryViewer);
      openAt(index);
    }
  });

  // --- The slideshow ---

  var playing = false;
  var timer = 0;
  var held = false;  // a pointer is down on the photo
  var playButton = null;
  var playIcon = '<svg aria-hidden="true" class="pswp__icn" viewBox="0 0 32 32" width="32" ' +
    'height="32"><path d="M11 8v16l13-8z"/></svg>';
  var pauseIcon = '<svg aria-hidden="true" class="pswp__icn" viewBox="0 0 32 32" width="32" ' +
    'height="32"><path d="M10 8h4v16h-4zM18 8h4v16h-4z"/></svg>';

  function lastIndex() {
    return before + links.length - 1;
  }

  function showPlaying() {
    if (!playButton) return;
    playButton.innerHTML = playing ? pauseIcon : playIcon;
    playButton.setAttribute('aria-pressed', playing ? 'true' : 'false');
    playButton.title = playing ? 'Pause the slideshow (Space)' : 'Play the slideshow (Space)';
  }

  // Waits one interval from now, before the next photo.
  function wait() {
    window.clearTimeout(timer);
    if (playing) timer = window.setTimeout(advance, seconds * 1000);
  }

  function advance() {
    var pswp = lightbox.pswp;
    if (!pswp || !playing) return;
    var slide = pswp.currSlide;
    var zoomed = slide && slide.currZoomLevel > slide.zoomLevels.initial + 0.01;
    if (held || zoomed || document.hidden) {
      wait();
      return;
    }
    if (pswp.currIndex >= lastIndex()) {
      setPlaying(false);
      return;
    }
    pswp.next();
  }

  function setPlaying(on) {
    var pswp = lightbox.pswp;
    playing = !!on && !!pswp && links.length > 1;
    // Played from the last photo: from the first.
    if (playing && pswp.currIndex >= lastIndex()) pswp.goTo(before);
    showPlaying();
    wait();
  }

  // --- Full screen ---

  var root = document.documentElement;
  var canFullscreen = !!(document.fullscreenEnabled && root.requestFullscreen);
  var fullscreenButton = null;

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(function () {});
    } else {
      root.requestFullscreen().catch(function () {});
    }
  }

  document.addEventListener('fullscreenchange', function () {
    if (fullscreenButton) {
      fullscreenButton.setAttribute('aria-pressed', document.fullscreenElement ? 'true' : 'false');
    }
  });

  lightbox.on('uiRegister', function () {
    var ui = lightbox.pswp.ui;
    if (links.length > 1) {
      ui.registerElement({
        name: 'lumetry-play',
        ariaLabel: 'Slideshow',
        order: 8,
        isButton: true,
        html: playIcon,
        onInit: function (element) {
          playButton = element;
          showPlaying();
        },
        onClick: function () {
          setPlaying(!playing);
        }
      });
    }
    if (canFullscreen) {
      ui.registerElement({
        name: 'lumetry-fullscreen',
        ariaLabel: 'Full screen',
        title: 'Full screen (F)',
        order: 9,
        isButton: true,
        html: '<svg aria-hidden="true" class="pswp__icn" viewBox="0 0 32 32" width="32" ' +
          'height="32"><path d="M8 8h7v2h-5v5H8zM17 8h7v7h-2v-5h-5zM8 17h2v5h5v2H8zM22 17h2v7h-7v-2h5z"/>' +
          '</svg>',
        onInit: function (element) {
          fullscreenButton = element;
          element.setAttribute('aria-pressed', document.fullscreenElement ? 'true' : 'false');
        },
        onClick: toggleFullscreen
      });
    }

    // The photo's title, caption and camera settings, where the page gives them, under the
    // photo: put in as text, never as markup.
    ui.registerElement({
      name: 'lumetry-caption',
      order: 9,
      isButton: false,
      appendTo: 'root',
      onInit: function (element, pswp) {
        element.style.cssText = 'position:absolute;left:0;right:0;bottom:0;padding:12px 16px;' +
          'background:rgba(0,0,0,.6);color:#fff;font:15px/1.4 system-ui,sans-serif;' +
          'text-align:center;max-height:40%;overflow:auto;overflow-wrap:anywhere';
        element.setAttribute('aria-live', 'polite');
        // A long caption scrolls: it takes the focus, so that the keyboard can scroll it too.
        element.setAttribute('role', 'region');
        element.setAttribute('aria-label', 'Caption');
        element.tabIndex = 0;
        function show() {
          var link = pswp.currSlide && pswp.currSlide.data && pswp.currSlide.data.element;
          while (element.firstChild) element.removeChild(element.firstChild);
          var parts = [['title', 'strong'], ['caption', 'div'], ['exposure', 'div']];
          var any = false;
          for (var i = 0; link && i < parts.length; ++i) {
            var text = link.getAttribute('data-' + parts[i][0]);
            if (!text) continue;
            var part = document.createElement(parts[i][1]);
            part.className = 'lumetry-' + parts[i][0];
            if (parts[i][0] === 'title') part.style.display = 'block';
            if (parts[i][0] === 'exposure') part.style.cssText = 'opacity:.8;font-size:13px';
            part.textContent = text;
            element.appendChild(part);
            any = true;
          }
          element.hidden = !any;
        }
        pswp.on('change', show);
        show();
      }
    });
  });

  // PhotoSwipe's viewer is a dialog without a name: give it one for screen readers to announce,
  // and mark it modal, as it is, since the focus stays inside it until it closes.
  lightbox.on('afterInit', function () {
    var pswp = lightbox.pswp;
    var viewer = pswp && pswp.element;
    if (!viewer) return;
    viewer.setAttribute('aria-label', 'Photo viewer');
    viewer.setAttribute('aria-modal', 'true');
    followPhoto();
    pswp.on('change', function () {
      followPhoto();
      if (playing && pswp.currIndex >= lastIndex()) {
        setPlaying(false);
      } else {
        wait();
      }
    });
    // What the visitor does holds the slideshow, or gives the photo a whole interval again.
    pswp.on('pointerDown', function () {
      held = true;
    });
    pswp.on('pointerUp', function () {
      held = false;
      wait();
    });
    pswp.on('keydown', function (event) {
      var key = event.originalEvent;
      if (key.ctrlKey || key.metaKey || key.altKey) return;
      // Space on one of the viewer's buttons presses that button.
      var onControl = key.target && key.target.nodeName === 'BUTTON' &&
        pswp.element.contains(key.target);
      if ((key.key === ' ' && !onControl) || key.key === 'p' || key.key === 'P') {
        event.preventDefault();
        key.preventDefault();
        setPlaying(!playing);
      } else if ((key.key === 'f' || key.key === 'F') && canFullscreen) {
        event.preventDefault();
        key.preventDefault();
        toggleFullscreen();
      } else {
        wait();
      }
    });
    pswp.on('close', function () {
      closing = true;
      window.clearTimeout(timer);
      playing = false;
      if (document.fullscreenElement) document.exitFullscreen().catch(function () {});
      if (ownEntry) {
        ownEntry = false;
        window.history.back();
      }
    });
    pswp.on('destroy', function () {
      closing = false;
      playButton = null;
      fullscreenButton = null;
    });
  });
  lightbox.init();

  var view = /^#view=(first|last)$/.exec(window.location.hash);
  var named = photoNamed(window.location.hash);
  if (view && links.length > 0) {
    // Opened once: closing the viewer and reloading the page shows the page.
    setAddress('', false);
    openAt(view[1] === 'first' ? 0 : links.length - 1);
  } else if (named >= 0) {
    // A shared address: the page stays under the viewer in the history, so that Back closes it.
    setAddress('', false);
    openAt(named);
  }
}());
