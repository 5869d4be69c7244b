/* Opens the thumbnails of a Lumetry gallery in PhotoSwipe: swipe, pinch zoom and the keyboard,
   with the focus kept inside the viewer and given back to the thumbnail on close. Where this
   does not run, each thumbnail is still a plain link to its medium copy.
   An album split over several pages is walked as one: past the last photo of a page the viewer
   goes on at the first photo of the next page, and back before the first to the last of the
   previous one. The page to open at comes in the address: #view=first or #view=last. */
(function () {
  'use strict';
  if (typeof window.PhotoSwipeLightbox !== 'function' || typeof window.PhotoSwipe !== 'function') {
    return;
  }
  var photos = document.querySelector('ul.gallery:not(.albums)');
  if (!photos) return;
  var links = Array.prototype.slice.call(photos.querySelectorAll('a'));
  var pages = document.querySelector('nav.pages');
  var previous = pages && pages.querySelector('a[rel="prev"]');
  var next = pages && pages.querySelector('a[rel="next"]');
  // A turn slide before the photos when there is a page before, and one after them when there
  // is a page after.
  var before = previous ? 1 : 0;
  var turns = before + (next ? 1 : 0);

  var still = window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  var lightbox = new window.PhotoSwipeLightbox({
    gallery: photos,
    children: 'a',
    pswpModule: window.PhotoSwipe,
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

  // The photo's title, caption and camera settings, where the page gives them, under the photo:
  // put in as text, never as markup.
  lightbox.on('uiRegister', function () {
    lightbox.pswp.ui.registerElement({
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
    var viewer = lightbox.pswp && lightbox.pswp.element;
    if (!viewer) return;
    viewer.setAttribute('aria-label', 'Photo viewer');
    viewer.setAttribute('aria-modal', 'true');
  });
  lightbox.init();

  var view = /^#view=(first|last)$/.exec(window.location.hash);
  if (view && links.length > 0) {
    // Opened once: closing the viewer and reloading the page shows the page.
    try {
      window.history.replaceState(null, '', window.location.pathname + window.location.search);
    } catch (refused) {
      // Some browsers refuse it for a page opened from the disk; the page still opens.
    }
    lightbox.loadAndOpen(before + (view[1] === 'first' ? 0 : links.length - 1), { gallery: photos });
  }
}());
